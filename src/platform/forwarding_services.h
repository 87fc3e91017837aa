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

#include "platform/service_list.h"
#include "platform/services.h"

namespace quarn::platform {

// The services' methods, and their names.
enum class Method : std::uint8_t {
#define QUARN_METHOD(result, name, parameters, arguments, told) name,
  QUARN_SERVICES(QUARN_METHOD)
#undef QUARN_METHOD
};

inline constexpr std::string_view kMethodNames[] = {
#define QUARN_METHOD_NAME(result, name, parameters, arguments, told) #name,
    QUARN_SERVICES(QUARN_METHOD_NAME)
#undef QUARN_METHOD_NAME
};
inline constexpr std::size_t kMethodCount = std::size(kMethodNames);

// The value is used as an index without a check, so m must be one of the enumerators.
constexpr std::string_view method_name(Method m) { return kMethodNames[static_cast<std::size_t>(m)]; }

// The method of that name; nullopt for a name that is none.
constexpr std::optional<Method> method_named(std::string_view name) {
  // The inverse of method_name: the index of the matching entry is the enumerator's value, so
  // "close", found at index 9, gives Method::close. The match is exact, case included.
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

  // Each service of the list: enter() told of the request, then the request passed on.
#define QUARN_FORWARD(result, name, parameters, arguments, told) \
  result name parameters override { return pass(Method::name QUARN_TOLD told), inner_.name arguments; }
#define QUARN_TOLD(...) __VA_OPT__(, ) __VA_ARGS__
  QUARN_SERVICES(QUARN_FORWARD)
#undef QUARN_TOLD
#undef QUARN_FORWARD

  // The same request as read, in another form.
  const std::uint8_t* read_in_place(Handle h, std::uint8_t* into, std::size_t count, std::size_t& got) override {
    return pass(Method::read, {}, h, count), inner_.read_in_place(h, into, count, got);
  }

 protected:
  // Told of every request before it is passed on: the method, the name it concerns (or the
  // drive's letter), the handle and the byte count (-1 and 0 where it has none). What it throws
  // is the request's failure; the inner services have not seen the request then.
  virtual void enter(Method, const std::string& /*name*/, Handle /*handle*/, std::size_t /*count*/) {}

  // For a derived wrapper's own use. A call made through this goes straight to the inner services,
  // so enter is not told of it.
  Services& inner() { return inner_; }

 private:
  // Calls enter; written in a comma expression in each method, before the request.
  void pass(Method m, const std::string& name = {}, Handle h = -1, std::size_t count = 0) { enter(m, name, h, count); }
  // '@' is the character just before 'A', so 1 gives "A" and 3 gives "C". The current-drive query
  // counts from 0 instead, and its answer would need 1 added first.
  static std::string drive_letter(int drive) { return std::string(1, static_cast<char>('@' + drive)); }

  Services& inner_;
};

}  // namespace quarn::platform
