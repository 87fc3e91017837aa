// The system's requests as the channels make them, and what its refusals and critical failures
// mean as error numbers. Holds nothing but the roles it asks and the system's version (the
// extended error and the sharing rules depend on it); every request either completes or throws
// an Error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channels/error.h"
#include "platform/failures.h"
#include "platform/file_services.h"
#include "platform/handle_services.h"

namespace quarn {

class Requests {
 public:
  // files: the system's version and extended error; handles: the requests on open handles.
  Requests(platform::FileServices& files, platform::HandleServices& handles)
      : files_(files), handles_(handles), version_(files.version()) {}

  // An access refused by the sharing rules: 70 where the extended error says a sharing or lock
  // violation (system version 3.0 on), else 75.
  std::uint16_t sharing_rule() const;
  // An access refused when making a file: 67 where the directory cannot take another entry (as
  // every refusal is before version 3.0), else 75.
  std::uint16_t create_refused() const;
  // A critical failure by its table; `printer`: the printer channel's, which marks a device
  // fault (rather than a disk's) as the printer's own.
  [[noreturn]] void raise_critical(const platform::CriticalFailure& failure, bool printer = false) const;
  // A refusal of the live board's requests (the board, the taken report, the journal).
  [[noreturn]] void refuse_on_board(const platform::Refusal& refusal) const;

  // A request of the board's services: its refusal and critical failure as the board's errors.
  template <class Request>
  decltype(auto) on_board(Request&& request) const;
  // Steps on the printer: a refusal is 68 (Device unavailable), a critical failure the
  // printer's own by its table.
  template <class Steps>
  void on_printer(Steps&& steps) const;

  // Read, write and close: refused on a character device 57; on a file 61 for a full disk, else
  // by the sharing rule.
  std::size_t read(platform::Handle handle, std::uint8_t* into, std::size_t n, bool device) const;
  // The read, its bytes where the system left them (see Services::read_in_place).
  const std::uint8_t* read_in_place(platform::Handle handle, std::uint8_t* into, std::size_t n, bool device,
                                    std::size_t& got) const;
  std::size_t write(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, bool device) const;
  void close(platform::Handle handle, bool device) const;
  void commit(platform::Handle handle, bool device) const;
  // Refused: 63 (Bad record number).
  std::uint32_t seek(platform::Handle handle, platform::Origin origin, std::uint32_t offset) const;
  // Refused: by the sharing rule.
  platform::FileId file_id(platform::Handle handle) const;
  // Closed whatever the system answers.
  void close_quietly(platform::Handle handle) const noexcept;

 private:
  template <class Request>
  decltype(auto) transfer(bool device, Request&& request) const;

  platform::FileServices& files_;
  platform::HandleServices& handles_;
  platform::Version version_;
};

template <class Request>
decltype(auto) Requests::on_board(Request&& request) const {
  try {
    return request();
  } catch (const platform::Refusal& r) {
    refuse_on_board(r);
  } catch (const platform::CriticalFailure& c) {
    raise_critical(c);
  }
}

template <class Steps>
void Requests::on_printer(Steps&& steps) const {
  try {
    steps();
  } catch (const platform::Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const platform::CriticalFailure& c) {
    raise_critical(c, true);
  }
}

}  // namespace quarn
