/*
 * Passes requests on to the inner services after hit has counted them, recorded them if asked and
 * let an armed fault fail them. Requests without an override of their own reach hit through enter.
 * A successful open puts the handle's name and position into handles_ and its number into open_,
 * and close drops both. Reads, writes and seeks keep the position current, which lets a fault pick
 * the write that covers a given byte.
 */
#include "support/fault_services.h"

namespace quarn::testing {

FaultServices::~FaultServices() = default;

using platform::CriticalFailure;
using platform::Refusal;

std::vector<Call> FaultServices::calls_of(Op op) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.op == op.method) out.push_back(c);
  }
  return out;
}

std::string FaultServices::open_handle_names() const {
  std::string out;
  for (platform::Handle h : open_) out += (out.empty() ? "" : ", ") + std::to_string(h) + " " + name_of(h);
  return out;
}

std::string FaultServices::name_of(platform::Handle handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second.name;
}

// Counting comes first, so a call that fails is counted and recorded too. An armed fault keeps its
// own tally of the calls that match its method, name and crossing: with nth 2 the first match
// passes, the second fails, and the third passes unless the fault is sticky. Faults are tried in
// the order they were armed, and one that fires ends the search, so those after it do not tally
// that call.
std::optional<std::size_t> FaultServices::hit(Method op, const std::string& name, platform::Handle handle,
                                              std::size_t count) {
  std::uint64_t offset = 0;
  if (auto it = handles_.find(handle); it != handles_.end()) offset = it->second.offset;
  ++counts[op];
  if (record) calls.push_back(Call{op, name, handle, count, offset});
  for (Armed& armed : faults_) {
    const Fault& f = armed.fault;
    if (f.op.method != op) continue;
    if (!f.name.empty() && name.find(f.name) == std::string::npos) continue;
    // The end is exclusive: a write of 50 bytes at offset 100 covers 100 to 149, so crossing 120
    // matches and 150 does not.
    if (f.crossing && !(offset <= *f.crossing && *f.crossing < offset + count)) continue;
    ++armed.seen;
    if (armed.seen < f.nth || (armed.seen > f.nth && !f.sticky)) continue;
    ++faults_fired;
    if (when_fired) when_fired();
    switch (f.kind) {
      case Fault::Kind::refusal: throw Refusal(f.code);
      case Fault::Kind::critical: throw CriticalFailure(f.code, f.disk, f.attribute);
      case Fault::Kind::short_write:
        // With crossing 120 and a write that starts at 100, 20 bytes are taken and byte 120 is the
        // first left out. Only write uses this answer.
        return f.crossing ? static_cast<std::size_t>(*f.crossing - offset) : std::min(f.accept, count);
    }
  }
  return std::nullopt;
}

platform::Version FaultServices::version() {
  hit(Method::version, "");
  // A set answer is given only after hit, so the call still counts and can still fail.
  return version_answer ? *version_answer : inner().version();
}

platform::Handle FaultServices::open(const std::string& name, platform::Access access) {
  hit(Method::open, name);
  platform::Handle h = inner().open(name, access);
  // Reached only when neither hit nor the inner open threw, so a failed open leaves nothing
  // tracked.
  handles_[h] = Tracked{name, 0};
  open_.insert(h);
  return h;
}

platform::Handle FaultServices::open_beside(const std::string& name, const platform::Beside& beside,
                                            platform::Opening how, const std::string& model) {
  // Faults match the working name, and the handle is tracked under it, not under the name given.
  const std::string working = platform::working_name(name, beside);
  hit(Method::open_beside, working);
  platform::Handle h = inner().open_beside(name, beside, how, model);
  handles_[h] = Tracked{working, 0};
  open_.insert(h);
  return h;
}

platform::Handle FaultServices::open_place(const std::string& place) {
  hit(Method::open_place, place);
  platform::Handle h = inner().open_place(place);
  handles_[h] = Tracked{place, 0};
  open_.insert(h);
  return h;
}

platform::Handle FaultServices::create(const std::string& name) {
  hit(Method::create, name);
  platform::Handle h = inner().create(name);
  handles_[h] = Tracked{name, 0};
  open_.insert(h);
  return h;
}

std::size_t FaultServices::read(platform::Handle handle, std::uint8_t* into, std::size_t count) {
  hit(Method::read, name_of(handle), handle, count);
  std::size_t n = inner().read(handle, into, count);
  handles_[handle].offset += n;
  return n;
}

const std::uint8_t* FaultServices::read_in_place(platform::Handle handle, std::uint8_t* into, std::size_t count,
                                                 std::size_t& got) {
  hit(Method::read, name_of(handle), handle, count);
  const std::uint8_t* at = inner().read_in_place(handle, into, count, got);
  handles_[handle].offset += got;
  return at;
}

std::size_t FaultServices::write(platform::Handle handle, const std::uint8_t* bytes, std::size_t count) {
  std::optional<std::size_t> accept = hit(Method::write, name_of(handle), handle, count);
  std::size_t asked = accept ? *accept : count;
  // A write cut short to nothing does not reach the inner services; one that the caller itself
  // made with count 0 does.
  std::size_t n = asked == 0 && count != 0 ? 0 : inner().write(handle, bytes, asked);
  handles_[handle].offset += n;
  if (record && n > 0) written[handle].append(reinterpret_cast<const char*>(bytes), n);
  return n;
}

std::uint32_t FaultServices::seek(platform::Handle handle, platform::Origin origin, std::int32_t offset) {
  hit(Method::seek, name_of(handle), handle, static_cast<std::size_t>(offset));
  std::uint32_t at = inner().seek(handle, origin, offset);
  // Set rather than added to: the answer is taken as the new absolute position, whatever the
  // origin was.
  handles_[handle].offset = at;
  return at;
}

void FaultServices::close(platform::Handle handle) {
  std::string name = name_of(handle);
  // Forgotten before hit can throw, so a handle whose close fails no longer counts as open. The
  // name is fetched first because it goes with the entry.
  handles_.erase(handle);
  open_.erase(handle);
  try {
    hit(Method::close, name, handle);
  } catch (...) {
    inner().close(handle);  // a failed close closes all the same
    throw;
  }
  inner().close(handle);
}

std::uint16_t FaultServices::device_info(platform::Handle handle) {
  hit(Method::device_info, name_of(handle), handle);
  if (handle == 0 && input_info) return *input_info;
  if (handle == 1 && output_info) return *output_info;
  return inner().device_info(handle);
}

std::uint8_t FaultServices::extended_error() {
  hit(Method::extended_error, "");
  return extended_answer ? *extended_answer : inner().extended_error();
}

void FaultServices::let_go_report(platform::Handle held, std::uint64_t read_to, const std::string& name,
                                  const platform::Beside& keep_as) {
  try {
    hit(Method::let_go_report, name, held);
  } catch (...) {
  }
  inner().let_go_report(held, read_to, name, keep_as);  // it never fails: let go all the same
}

bool FaultServices::stop_requested() {
  try {
    hit(Method::stop_requested, "");
  } catch (...) {
    return true;
  }
  return inner().stop_requested();
}

platform::Date FaultServices::date() {
  hit(Method::date, "");
  return date_answer ? *date_answer : inner().date();
}

platform::Handle FaultServices::open_printer() {
  // The request carries no name, so LPT1 is supplied for faults and records to go by.
  hit(Method::open_printer, "LPT1");
  platform::Handle h = inner().open_printer();
  handles_[h] = Tracked{"LPT1", 0};
  open_.insert(h);
  return h;
}

}  // namespace quarn::testing
