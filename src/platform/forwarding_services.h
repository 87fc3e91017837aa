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

// The services' methods.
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
  position,
  board_facts,
  look_beside,
  open_beside,
  probe_beside,
  rename_beside,
  remove_beside,
  sync_beside,
  room_beside,
  look_place,
  open_place,
  remove_place,
  facts,
  may_write_it,
  try_lock,
  lock_holder,
  hold_report,
  held_without_leases,
  let_go_report,
  grants_no_leases,
  stop_requested,
  pause,
  wait_bound,
  wait_begins,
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
  probe,
  probe_create,
  error_line,
  look_printer,
  print_job,
  cancel_print_job,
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
    "position",
    "board_facts",
    "look_beside",
    "open_beside",
    "probe_beside",
    "rename_beside",
    "remove_beside",
    "sync_beside",
    "room_beside",
    "look_place",
    "open_place",
    "remove_place",
    "facts",
    "may_write_it",
    "try_lock",
    "lock_holder",
    "hold_report",
    "held_without_leases",
    "let_go_report",
    "grants_no_leases",
    "stop_requested",
    "pause",
    "wait_bound",
    "wait_begins",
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
    "probe",
    "probe_create",
    "error_line",
    "look_printer",
    "print_job",
    "cancel_print_job",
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

// How a request on a working file names it for enter(): the name's directory, and the working
// file's own name in lower case, as the host has it ("C:\BBS\quarnu.rep.taken").
inline std::string working_name(const std::string& name, const Beside& beside) {
  std::size_t last = name.find_last_of("\\/") + 1;
  std::string out = name.substr(0, last);
  for (std::size_t i = last; i < name.size(); ++i) {
    char c = name[i];
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out + (beside.entry.empty() ? beside.suffix : "");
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
  std::uint64_t position(Handle h) override { return pass(Method::position, {}, h), inner_.position(h); }
  std::string host_name(const std::string& name) override {
    return pass(Method::host_name, name), inner_.host_name(name);
  }
  Look look(const std::string& name) override { return pass(Method::look, name), inner_.look(name); }
  void probe(const std::string& name, Access access) override { pass(Method::probe, name), inner_.probe(name, access); }
  void probe_create(const std::string& name) override { pass(Method::probe_create, name), inner_.probe_create(name); }

  FileFacts board_facts() override { return pass(Method::board_facts), inner_.board_facts(); }
  FileFacts look_beside(const std::string& name, const Beside& beside) override {
    return pass(Method::look_beside, working_name(name, beside)), inner_.look_beside(name, beside);
  }
  Handle open_beside(const std::string& name, const Beside& beside, Opening how, const std::string& model) override {
    return pass(Method::open_beside, working_name(name, beside)), inner_.open_beside(name, beside, how, model);
  }
  void probe_beside(const std::string& name, const Beside& beside, Opening how) override {
    pass(Method::probe_beside, working_name(name, beside)), inner_.probe_beside(name, beside, how);
  }
  bool rename_beside(const std::string& name, const Beside& from, const Beside& to, const FileId& expected) override {
    return pass(Method::rename_beside, working_name(name, from)), inner_.rename_beside(name, from, to, expected);
  }
  void remove_beside(const std::string& name, const Beside& beside, const FileId& expected, Removal removal) override {
    pass(Method::remove_beside, working_name(name, beside)), inner_.remove_beside(name, beside, expected, removal);
  }
  std::optional<Room> room_beside(const std::string& name, const Beside& beside) override {
    return pass(Method::room_beside, working_name(name, beside)), inner_.room_beside(name, beside);
  }
  void sync_beside(const std::string& name, const Beside& beside) override {
    pass(Method::sync_beside, working_name(name, beside)), inner_.sync_beside(name, beside);
  }
  FileFacts look_place(const std::string& place) override {
    return pass(Method::look_place, place), inner_.look_place(place);
  }
  Handle open_place(const std::string& place) override {
    return pass(Method::open_place, place), inner_.open_place(place);
  }
  void remove_place(const std::string& place, const FileId& expected) override {
    pass(Method::remove_place, place), inner_.remove_place(place, expected);
  }
  FileFacts facts(Handle h) override { return pass(Method::facts, {}, h), inner_.facts(h); }
  bool may_write_it(Handle file, const std::string& owner) override {
    return pass(Method::may_write_it, {}, file), inner_.may_write_it(file, owner);
  }
  bool try_lock(Handle h) override { return pass(Method::try_lock, {}, h), inner_.try_lock(h); }
  std::optional<LockHolder> lock_holder(const std::string& name, const Beside& beside) override {
    return pass(Method::lock_holder, working_name(name, beside)), inner_.lock_holder(name, beside);
  }
  bool hold_report(Handle reader) override { return pass(Method::hold_report, {}, reader), inner_.hold_report(reader); }
  bool held_without_leases() override { return pass(Method::held_without_leases), inner_.held_without_leases(); }
  void let_go_report(Handle held, std::uint64_t read_to, const std::string& name, const Beside& keep_as) override {
    pass(Method::let_go_report, name, held), inner_.let_go_report(held, read_to, name, keep_as);
  }
  bool grants_no_leases(const std::string& name) override {
    return pass(Method::grants_no_leases, name), inner_.grants_no_leases(name);
  }
  bool stop_requested() override { return pass(Method::stop_requested), inner_.stop_requested(); }
  bool pause(std::chrono::microseconds time) override { return pass(Method::pause), inner_.pause(time); }
  std::chrono::milliseconds wait_bound(Wait wait) override { return pass(Method::wait_bound), inner_.wait_bound(wait); }
  void wait_begins(Wait wait) override { pass(Method::wait_begins), inner_.wait_begins(wait); }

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
