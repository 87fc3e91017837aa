// How a service request fails: a Refusal (the request was turned down with a code) or a
// CriticalFailure (the request was abandoned in the middle, as DOS reports to its
// critical-failure handler), each with what the host said of it, for a person.
//
// Each method's contract says which refusals it throws and what holds after a failure. Every
// method that reaches a disk or a device may also throw a CriticalFailure (the request was
// abandoned: a read or write fault, a drive not ready, a device that is not there) where it says
// nothing else; after one, the request has had no effect the caller may count on, except as said.
// After a Refusal, extended_error() answers what the refusal was about.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace quarn::platform {

// Refusal codes that the channel layer tells apart; any other code counts as "another".
namespace refusal {
inline constexpr std::uint8_t file_not_found = 2;
inline constexpr std::uint8_t path_not_found = 3;
inline constexpr std::uint8_t too_many_open_files = 4;
inline constexpr std::uint8_t access_denied = 5;
inline constexpr std::uint8_t invalid_handle = 6;
inline constexpr std::uint8_t invalid_drive = 15;
inline constexpr std::uint8_t no_more_files = 18;
inline constexpr std::uint8_t seek_error = 25;
// Any other refusal: DOS's general failure.
inline constexpr std::uint8_t general_failure = 0x1F;
// The disk filled after it had taken the bytes: found when they were written out behind the
// request, synced or closed (DOS's "handle disk full").
inline constexpr std::uint8_t disk_full = 0x27;
}  // namespace refusal

// Extended-error answers that the channel layer asks about.
namespace extended {
inline constexpr std::uint8_t sharing_violation = 0x20;
inline constexpr std::uint8_t lock_violation = 0x21;
inline constexpr std::uint8_t cannot_make_entry = 0x52;
// What a request that met a critical failure answers: 0x13 onward, in the critical codes' order.
constexpr std::uint8_t of_critical(std::uint8_t critical_code) { return 0x13 + critical_code; }
}  // namespace extended

// Critical-failure codes.
namespace critical {
inline constexpr std::uint8_t write_protected = 0x00;
inline constexpr std::uint8_t invalid_unit = 0x01;
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t data_error = 0x04;  // a CRC that does not match
inline constexpr std::uint8_t unrecognised_media = 0x07;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t read_fault = 0x0B;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical

// What the host said of a failed request, for the line a person reads: the host call, its
// error number (0 where there is none), the host path of the file or device it was on, and the
// host's own words for it. Any part may be empty where it is not known.
struct HostAccount {
  std::string call;
  int error = 0;
  std::string path;
  std::string reason;
};

// A request turned down. code() is what the channels look at; an implementation may add, for
// whoever reads or debugs a failure, the host call that refused, its error and the host path,
// which what() then says ("open: Permission denied (errno 13) on /bbs/QUARNU.REP, code 5").
class Refusal : public std::exception {
 public:
  explicit Refusal(std::uint8_t code) : code_(code), what_("request refused") {}
  Refusal(std::uint8_t code, const std::string& call, int error, const std::string& path, const std::string& reason)
      : code_(code), account_{call, error, path, reason} {
    describe();
  }
  std::uint8_t code() const { return code_; }
  const std::string& call() const { return account_.call; }  // empty where not known
  int error() const { return account_.error; }               // the host's error number; 0 where not known
  const std::string& path() const { return account_.path; }
  const HostAccount& account() const { return account_; }
  // The host path of the file or device that the request was on, where the request itself did
  // not name it (a request on a handle).
  void place(const std::string& path) {
    if (!account_.path.empty()) return;
    account_.path = path;
    describe();
  }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  void describe() {
    if (account_.call.empty() && account_.reason.empty() && account_.path.empty()) {
      what_ = "request refused";
      return;
    }
    what_ = account_.call + ": " + account_.reason +
            (account_.error != 0 ? " (errno " + std::to_string(account_.error) + ")" : "") +
            (account_.path.empty() ? "" : " on " + account_.path) + ", code " + std::to_string(code_);
  }

  std::uint8_t code_;
  HostAccount account_;
  std::string what_;
};

class CriticalFailure : public std::exception {
 public:
  CriticalFailure(std::uint8_t code, bool disk, std::uint16_t attribute = 0)
      : code_(code), disk_(disk), attribute_(attribute) {}
  CriticalFailure(std::uint8_t code, bool disk, HostAccount account)
      : code_(code), disk_(disk), attribute_(0), account_(std::move(account)) {}
  std::uint8_t code() const { return code_; }
  // Whether the report concerns a disk drive; a device whose attribute word has bit 7 set counts
  // as a disk as well.
  bool disk() const { return disk_ || (attribute_ & kCountsAsDisk) != 0; }
  std::uint16_t attribute() const { return attribute_; }
  // What the host said, where the implementation knows it (as for a Refusal).
  const HostAccount& account() const { return account_; }
  void place(const std::string& path) {
    if (account_.path.empty()) account_.path = path;
  }
  const char* what() const noexcept override { return "critical failure"; }

  // The bit of a device's attribute word that has its failure count as a disk's.
  static constexpr std::uint16_t kCountsAsDisk = 0x0080;

 private:
  std::uint8_t code_;
  bool disk_;
  std::uint16_t attribute_;
  HostAccount account_;
};

}  // namespace quarn::platform
