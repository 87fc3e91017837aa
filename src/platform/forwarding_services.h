// Services that pass every request on to other services, for wrappers that change a few: a
// wrapper derives from ForwardingServices and overrides only what it changes (read and
// read_in_place, which are the same request, together). Before a request is passed on, enter()
// is told which method it is and what it concerns; a wrapper that watches every request
// (records it, fails it) overrides that one hook instead of every method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace quarn::platform {

// The services' methods, in the order they were declared (the later ones last).
enum class Method : std::uint8_t {
  version,
  current_drive,
  drive_valid,
  current_directory,
  open,
  create,
  read,
  write,
  seek,
  close,
  device_info,
  set_device_info,
  remote,
  extended_error,
  find_first,
  find_next,
  remove,
  file_id,
  lock_board,
  release_board,
  open_report,
  take_report,
  taken_report_place,
  still_there,
  drop_report,
  return_report,
  lock_file,
  keep_journal,
  read_journal,
  drop_journal,
  read_left_file,
  stop_requested,
  date,
  console_out,
  clear_screen,
  screen_out,
  screen_columns,
  ignore_interrupts,
  restore_interrupts,
  wait_key,
  open_printer,
  host_name,
  look,
  board_kept,
  error_line,
  look_printer,
  look_beside,
  print_job,
  cancel_print_job,
  taken_without_leases,
  grants_no_leases,
  commit,
  stopped_queue,
};

inline constexpr std::string_view kMethodNames[] = {
    "version",
    "current_drive",
    "drive_valid",
    "current_directory",
    "open",
    "create",
    "read",
    "write",
    "seek",
    "close",
    "device_info",
    "set_device_info",
    "remote",
    "extended_error",
    "find_first",
    "find_next",
    "remove",
    "file_id",
    "lock_board",
    "release_board",
    "open_report",
    "take_report",
    "taken_report_place",
    "still_there",
    "drop_report",
    "return_report",
    "lock_file",
    "keep_journal",
    "read_journal",
    "drop_journal",
    "read_left_file",
    "stop_requested",
    "date",
    "console_out",
    "clear_screen",
    "screen_out",
    "screen_columns",
    "ignore_interrupts",
    "restore_interrupts",
    "wait_key",
    "open_printer",
    "host_name",
    "look",
    "board_kept",
    "error_line",
    "look_printer",
    "look_beside",
    "print_job",
    "cancel_print_job",
    "taken_without_leases",
    "grants_no_leases",
    "commit",
    "stopped_queue",
};
inline constexpr std::size_t kMethodCount = std::size(kMethodNames);
static_assert(static_cast<std::size_t>(Method::stopped_queue) + 1 == kMethodCount);

constexpr std::string_view method_name(Method m) { return kMethodNames[static_cast<std::size_t>(m)]; }

// The method of that name; nullopt for a name that is none.
constexpr std::optional<Method> method_named(std::string_view name) {
  for (std::size_t i = 0; i < kMethodCount; ++i) {
    if (kMethodNames[i] == name) return static_cast<Method>(i);
  }
  return std::nullopt;
}

class ForwardingServices : public Services {
 public:
  explicit ForwardingServices(Services& inner) : inner_(inner) {}

  Version version() override { return pass(Method::version), inner_.version(); }
  int current_drive() override { return pass(Method::current_drive), inner_.current_drive(); }
  bool drive_valid(int drive) override {
    return pass(Method::drive_valid, drive_letter(drive)), inner_.drive_valid(drive);
  }
  std::string current_directory(int drive) override {
    return pass(Method::current_directory, drive_letter(drive)), inner_.current_directory(drive);
  }
  Handle open(const std::string& name, Access access) override {
    return pass(Method::open, name), inner_.open(name, access);
  }
  Handle create(const std::string& name) override { return pass(Method::create, name), inner_.create(name); }
  std::size_t read(Handle h, std::uint8_t* into, std::size_t count) override {
    return pass(Method::read, {}, h, count), inner_.read(h, into, count);
  }
  const std::uint8_t* read_in_place(Handle h, std::uint8_t* into, std::size_t count, std::size_t& got) override {
    return pass(Method::read, {}, h, count), inner_.read_in_place(h, into, count, got);
  }
  std::size_t write(Handle h, const std::uint8_t* bytes, std::size_t count) override {
    return pass(Method::write, {}, h, count), inner_.write(h, bytes, count);
  }
  // write_each is not passed on: its requests come through write one by one, as the wrapper
  // sees every other write.
  std::uint32_t seek(Handle h, Origin origin, std::int32_t offset) override {
    return pass(Method::seek, {}, h, static_cast<std::size_t>(offset)), inner_.seek(h, origin, offset);
  }
  void close(Handle h) override { pass(Method::close, {}, h), inner_.close(h); }
  void commit(Handle h) override { pass(Method::commit, {}, h), inner_.commit(h); }
  std::uint16_t device_info(Handle h) override { return pass(Method::device_info, {}, h), inner_.device_info(h); }
  void set_device_info(Handle h, std::uint16_t bits) override {
    pass(Method::set_device_info, {}, h), inner_.set_device_info(h, bits);
  }
  bool remote(Handle h) override { return pass(Method::remote, {}, h), inner_.remote(h); }
  std::uint8_t extended_error() override { return pass(Method::extended_error), inner_.extended_error(); }
  std::string find_first(const std::string& pattern) override {
    return pass(Method::find_first, pattern), inner_.find_first(pattern);
  }
  std::string find_next() override { return pass(Method::find_next), inner_.find_next(); }
  void remove(const std::string& name) override { pass(Method::remove, name), inner_.remove(name); }
  FileId file_id(Handle h) override { return pass(Method::file_id, {}, h), inner_.file_id(h); }
  std::string host_name(const std::string& name) override {
    return pass(Method::host_name, name), inner_.host_name(name);
  }
  Look look(const std::string& name) override { return pass(Method::look, name), inner_.look(name); }

  void lock_board() override { pass(Method::lock_board), inner_.lock_board(); }
  void release_board() override { pass(Method::release_board), inner_.release_board(); }
  Handle open_report(const std::string& name, const std::string& left) override {
    return pass(Method::open_report, name), inner_.open_report(name, left);
  }
  void take_report(Handle reader, const std::string& name) override {
    pass(Method::take_report, name, reader), inner_.take_report(reader, name);
  }
  std::string taken_report_place() override { return pass(Method::taken_report_place), inner_.taken_report_place(); }
  bool taken_without_leases() override { return pass(Method::taken_without_leases), inner_.taken_without_leases(); }
  bool grants_no_leases(const std::string& name) override {
    return pass(Method::grants_no_leases, name), inner_.grants_no_leases(name);
  }
  bool still_there(const std::string& place, const FileId& id) override {
    return pass(Method::still_there, place), inner_.still_there(place, id);
  }
  void drop_report() override { pass(Method::drop_report), inner_.drop_report(); }
  void return_report() override { pass(Method::return_report), inner_.return_report(); }
  void lock_file(Handle h) override { pass(Method::lock_file, {}, h), inner_.lock_file(h); }
  std::size_t keep_journal(const std::string& name, const std::string& bytes) override {
    return pass(Method::keep_journal, name, -1, bytes.size()), inner_.keep_journal(name, bytes);
  }
  std::optional<std::string> read_journal(const std::string& name) override {
    return pass(Method::read_journal, name), inner_.read_journal(name);
  }
  void drop_journal(const std::string& name) override { pass(Method::drop_journal, name), inner_.drop_journal(name); }
  Look look_beside(const std::string& name, const std::string& suffix) override {
    return pass(Method::look_beside, name), inner_.look_beside(name, suffix);
  }
  std::optional<LeftFile> read_left_file(const std::string& name) override {
    return pass(Method::read_left_file, name), inner_.read_left_file(name);
  }
  bool stop_requested() override { return pass(Method::stop_requested), inner_.stop_requested(); }
  bool board_kept() override { return pass(Method::board_kept), inner_.board_kept(); }

  Date date() override { return pass(Method::date), inner_.date(); }

  void console_out(std::uint8_t byte) override { pass(Method::console_out, {}, -1, 1), inner_.console_out(byte); }
  void clear_screen() override { pass(Method::clear_screen), inner_.clear_screen(); }
  void screen_out(std::uint8_t byte) override { pass(Method::screen_out, {}, -1, 1), inner_.screen_out(byte); }
  int screen_columns() override { return pass(Method::screen_columns), inner_.screen_columns(); }
  void ignore_interrupts() override { pass(Method::ignore_interrupts), inner_.ignore_interrupts(); }
  void restore_interrupts() override { pass(Method::restore_interrupts), inner_.restore_interrupts(); }
  void wait_key() override { pass(Method::wait_key), inner_.wait_key(); }
  void error_line(std::string_view text) override { pass(Method::error_line), inner_.error_line(text); }

  Handle open_printer() override { return pass(Method::open_printer, "LPT1"), inner_.open_printer(); }
  PrinterLook look_printer() override { return pass(Method::look_printer, "LPT1"), inner_.look_printer(); }
  std::string print_job() override { return pass(Method::print_job), inner_.print_job(); }
  void cancel_print_job(const std::string& job) override {
    pass(Method::cancel_print_job, job), inner_.cancel_print_job(job);
  }
  std::string stopped_queue() override { return pass(Method::stopped_queue, "LPT1"), inner_.stopped_queue(); }

 protected:
  // Told of every request before it is passed on: the method, the name it concerns (or the
  // drive's letter), the handle and the byte count (-1 and 0 where it has none). What it throws
  // is the request's failure; the inner services have not seen the request then.
  virtual void enter(Method, const std::string& /*name*/, Handle /*handle*/, std::size_t /*count*/) {}

  Services& inner() { return inner_; }

 private:
  // Calls enter; written in the comma expressions above so that each method stays one line.
  void pass(Method m, const std::string& name = {}, Handle h = -1, std::size_t count = 0) { enter(m, name, h, count); }
  static std::string drive_letter(int drive) { return std::string(1, static_cast<char>('@' + drive)); }

  Services& inner_;
};

}  // namespace quarn::platform
