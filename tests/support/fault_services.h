// A wrapper around any services object that records every call and fails chosen ones: the Nth
// open of a name, the write that crosses byte K of a file, every read from the Nth on, ... as a
// refusal, a critical failure or a write accepted short. A faked failure of a close still closes,
// and so does one of letting go of the board; a fault on the stop question is a stop asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_services.h"

namespace quarn::testing {

using platform::Method;

// A method named in a fault or a count: the enum, or the method's name as a literal, which is
// checked as the program compiles (a misspelt name does not compile).
struct Op {
  Method method;
  constexpr Op(Method m) : method(m) {}                      // NOLINT(google-explicit-constructor)
  consteval Op(const char* name) : method(checked(name)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(Op, Op) = default;

 private:
  static consteval Method checked(const char* name) {
    auto m = platform::method_named(name);
    if (!m) throw "no services method of that name";
    return *m;
  }
};

struct Call {
  Method op;
  std::string name;  // the name given, or the name the handle was opened with
  platform::Handle handle = -1;
  std::size_t count = 0;
  std::uint64_t offset = 0;  // reads and writes: where in the file they start
};

struct Fault {
  enum class Kind { refusal, critical, short_write };

  Op op = Method::open;                   // the method: Method::write, or "write", "close", "open_printer", ...
  std::string name;                       // a part of the name it must concern; empty: any
  int nth = 1;                            // the Nth matching call fails
  bool sticky = false;                    // and every matching call after it
  std::optional<std::uint64_t> crossing;  // writes: only the one whose bytes cover this offset
  Kind kind = Kind::refusal;
  std::uint8_t code = platform::refusal::access_denied;
  bool disk = true;  // critical failures: reported for a disk
  std::uint16_t attribute = 0;
  std::size_t accept = 0;  // short writes: bytes taken (with crossing: those before the offset)
};

class FaultServices final : public platform::ForwardingServices {
 public:
  explicit FaultServices(platform::Services& inner) : ForwardingServices(inner) {}
  // Out of line: one definition of the destructor and its thunks for every base, which MinGW's
  // linker otherwise meets once in each object that uses the class.
  ~FaultServices() override;

  void fail(Fault fault) { faults_.push_back(Armed{std::move(fault), 0}); }
  void clear_faults() { faults_.clear(); }
  std::vector<Call> calls;
  bool record = true;  // off for long runs: only the counts are kept
  // While recording: the bytes that each handle's write requests passed on.
  std::map<platform::Handle, std::string> written;
  std::map<Method, int> counts;
  int faults_fired = 0;
  // Done as each fault fires, before the call fails: what happens at that moment (a file that
  // goes meanwhile).
  std::function<void()> when_fired;

  std::optional<platform::Version> version_answer;
  std::optional<platform::Date> date_answer;
  std::optional<std::uint16_t> input_info, output_info;  // device information of handles 0 and 1
  std::optional<std::uint8_t> extended_answer;

  int count(Op op) const {
    auto it = counts.find(op.method);
    return it == counts.end() ? 0 : it->second;
  }
  std::vector<Call> calls_of(Op op) const;
  // The handles that open, open_beside, open_place, create and open_printer answered and no close has
  // closed yet (the standard handles are not counted).
  std::size_t open_handles() const { return open_.size(); }
  // Their names, for a message.
  std::string open_handle_names() const;

  // What differs from passing the request on; everything else is recorded by enter().
  platform::Version version() override;
  platform::Handle open(const std::string& name, platform::Access access) override;
  platform::Handle create(const std::string& name) override;
  std::size_t read(platform::Handle handle, std::uint8_t* into, std::size_t count) override;
  const std::uint8_t* read_in_place(platform::Handle handle, std::uint8_t* into, std::size_t count,
                                    std::size_t& got) override;
  std::size_t write(platform::Handle handle, const std::uint8_t* bytes, std::size_t count) override;
  std::uint32_t seek(platform::Handle handle, platform::Origin origin, std::int32_t offset) override;
  void close(platform::Handle handle) override;
  std::uint16_t device_info(platform::Handle handle) override;
  std::uint8_t extended_error() override;
  platform::Handle open_beside(const std::string& name, const platform::Beside& beside, platform::Opening how,
                               const std::string& model) override;
  platform::Handle open_place(const std::string& place) override;
  // A fault here is a failure that is not told: it lets go all the same.
  void let_go_report(platform::Handle held, std::uint64_t read_to, const std::string& name,
                     const platform::Beside& keep_as) override;
  // A fault here is a stop that arrives at this point.
  bool stop_requested() override;
  platform::Date date() override;
  platform::Handle open_printer() override;

 protected:
  void enter(Method op, const std::string& name, platform::Handle handle, std::size_t count) override {
    hit(op, name.empty() ? name_of(handle) : name, handle, count);
  }

 private:
  struct Armed {
    Fault fault;
    int seen;
  };
  struct Tracked {
    std::string name;
    std::uint64_t offset = 0;
  };

  // Records the call; throws the fault it hits, or answers how many bytes a short write takes.
  std::optional<std::size_t> hit(Method op, const std::string& name, platform::Handle handle = -1,
                                 std::size_t count = 0);
  std::string name_of(platform::Handle handle) const;

  std::vector<Armed> faults_;
  std::map<platform::Handle, Tracked> handles_;
  std::set<platform::Handle> open_;
};

}  // namespace quarn::testing
