#include "support/fault_services.h"

namespace quarn::testing {

using platform::CriticalFailure;
using platform::Refusal;

std::vector<Call> FaultServices::calls_of(const std::string& op) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::string FaultServices::name_of(platform::Handle handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second.name;
}

std::optional<std::size_t> FaultServices::enter(const std::string& op, const std::string& name,
                                                platform::Handle handle, std::size_t count) {
  std::uint64_t offset = 0;
  if (auto it = handles_.find(handle); it != handles_.end()) offset = it->second.offset;
  ++counts[op];
  if (record) calls.push_back(Call{op, name, handle, count, offset});
  for (Armed& armed : faults_) {
    const Fault& f = armed.fault;
    if (f.op != op) continue;
    if (!f.name.empty() && name.find(f.name) == std::string::npos) continue;
    if (f.crossing && !(offset <= *f.crossing && *f.crossing < offset + count)) continue;
    ++armed.seen;
    if (armed.seen < f.nth || (armed.seen > f.nth && !f.sticky)) continue;
    ++faults_fired;
    switch (f.kind) {
      case Fault::Kind::refusal:
        throw Refusal(f.code);
      case Fault::Kind::critical:
        throw CriticalFailure(f.code, f.disk, f.attribute);
      case Fault::Kind::short_write:
        return f.crossing ? static_cast<std::size_t>(*f.crossing - offset) : std::min(f.accept, count);
    }
  }
  return std::nullopt;
}

platform::Version FaultServices::version() {
  enter("version", "");
  return version_answer ? *version_answer : inner_.version();
}

int FaultServices::current_drive() {
  enter("current_drive", "");
  return inner_.current_drive();
}

bool FaultServices::drive_valid(int drive) {
  enter("drive_valid", std::string(1, static_cast<char>('@' + drive)));
  return inner_.drive_valid(drive);
}

std::string FaultServices::current_directory(int drive) {
  enter("current_directory", std::string(1, static_cast<char>('@' + drive)));
  return inner_.current_directory(drive);
}

platform::Handle FaultServices::open(const std::string& name, platform::Access access) {
  enter("open", name);
  platform::Handle h = inner_.open(name, access);
  handles_[h] = Tracked{name, 0};
  return h;
}

platform::Handle FaultServices::create(const std::string& name) {
  enter("create", name);
  platform::Handle h = inner_.create(name);
  handles_[h] = Tracked{name, 0};
  return h;
}

std::size_t FaultServices::read(platform::Handle handle, std::uint8_t* into, std::size_t count) {
  enter("read", name_of(handle), handle, count);
  std::size_t n = inner_.read(handle, into, count);
  handles_[handle].offset += n;
  return n;
}

std::size_t FaultServices::write(platform::Handle handle, const std::uint8_t* bytes, std::size_t count) {
  std::optional<std::size_t> accept = enter("write", name_of(handle), handle, count);
  std::size_t asked = accept ? *accept : count;
  std::size_t n = asked == 0 && count != 0 ? 0 : inner_.write(handle, bytes, asked);
  handles_[handle].offset += n;
  if (record && n > 0) written[handle].append(reinterpret_cast<const char*>(bytes), n);
  return n;
}

std::uint32_t FaultServices::seek(platform::Handle handle, platform::Origin origin, std::int32_t offset) {
  enter("seek", name_of(handle), handle, static_cast<std::size_t>(offset));
  std::uint32_t at = inner_.seek(handle, origin, offset);
  handles_[handle].offset = at;
  return at;
}

void FaultServices::close(platform::Handle handle) {
  std::string name = name_of(handle);
  handles_.erase(handle);
  try {
    enter("close", name, handle);
  } catch (...) {
    inner_.close(handle);  // a failed close closes all the same
    throw;
  }
  inner_.close(handle);
}

std::uint16_t FaultServices::device_info(platform::Handle handle) {
  enter("device_info", name_of(handle), handle);
  if (handle == 0 && input_info) return *input_info;
  if (handle == 1 && output_info) return *output_info;
  return inner_.device_info(handle);
}

void FaultServices::set_device_info(platform::Handle handle, std::uint16_t bits) {
  enter("set_device_info", name_of(handle), handle);
  inner_.set_device_info(handle, bits);
}

bool FaultServices::remote(platform::Handle handle) {
  enter("remote", name_of(handle), handle);
  return inner_.remote(handle);
}

std::uint8_t FaultServices::extended_error() {
  enter("extended_error", "");
  return extended_answer ? *extended_answer : inner_.extended_error();
}

std::string FaultServices::find_first(const std::string& pattern) {
  enter("find_first", pattern);
  return inner_.find_first(pattern);
}

std::string FaultServices::find_next() {
  enter("find_next", "");
  return inner_.find_next();
}

void FaultServices::remove(const std::string& name) {
  enter("remove", name);
  inner_.remove(name);
}

platform::FileId FaultServices::file_id(platform::Handle handle) {
  enter("file_id", name_of(handle), handle);
  return inner_.file_id(handle);
}

void FaultServices::lock_board() {
  enter("lock_board", "");
  inner_.lock_board();
}

void FaultServices::release_board() {
  try {
    enter("release_board", "");
  } catch (...) {
    inner_.release_board();  // let go all the same
    throw;
  }
  inner_.release_board();
}

void FaultServices::sync_directory(const std::string& name) {
  enter("sync_directory", name);
  inner_.sync_directory(name);
}

std::size_t FaultServices::keep_journal(const std::string& name, const std::string& bytes) {
  // A short write here: the file takes only the first bytes, as a full disk would leave it.
  std::optional<std::size_t> accept = enter("keep_journal", name, -1, bytes.size());
  if (accept) return inner_.keep_journal(name, bytes.substr(0, *accept)) == *accept ? *accept : 0;
  return inner_.keep_journal(name, bytes);
}

std::optional<std::string> FaultServices::read_journal(const std::string& name) {
  enter("read_journal", name);
  return inner_.read_journal(name);
}

void FaultServices::drop_journal(const std::string& name) {
  enter("drop_journal", name);
  inner_.drop_journal(name);
}

void FaultServices::take_report(platform::Handle reader, const std::string& name, const std::string& private_name) {
  enter("take_report", name, reader);
  inner_.take_report(reader, name, private_name);
}

void FaultServices::drop_report(const std::string& journal) {
  enter("drop_report", journal);
  inner_.drop_report(journal);
}

void FaultServices::return_report() {
  enter("return_report", "");
  inner_.return_report();
}

bool FaultServices::stop_requested() {
  try {
    enter("stop_requested", "");
  } catch (...) {
    return true;
  }
  return inner_.stop_requested();
}

platform::Date FaultServices::date() {
  enter("date", "");
  return date_answer ? *date_answer : inner_.date();
}

void FaultServices::console_out(std::uint8_t byte) {
  enter("console_out", "", -1, 1);
  inner_.console_out(byte);
}

void FaultServices::clear_screen() {
  enter("clear_screen", "");
  inner_.clear_screen();
}

void FaultServices::screen_out(std::uint8_t byte) {
  enter("screen_out", "", -1, 1);
  inner_.screen_out(byte);
}

int FaultServices::screen_columns() { return inner_.screen_columns(); }

platform::Handle FaultServices::open_printer() {
  enter("open_printer", "LPT1");
  platform::Handle h = inner_.open_printer();
  handles_[h] = Tracked{"LPT1", 0};
  return h;
}

void FaultServices::ignore_interrupts() {
  enter("ignore_interrupts", "");
  inner_.ignore_interrupts();
}

void FaultServices::restore_interrupts() {
  enter("restore_interrupts", "");
  inner_.restore_interrupts();
}

void FaultServices::wait_key() {
  enter("wait_key", "");
  inner_.wait_key();
}

}  // namespace quarn::testing
