// Any bytes as a file name: the canonical name is absolute, in capitals, at most 129 bytes beyond
// the current directory, made of permitted bytes, or the name fails with 64 or 68. A relative
// name that does not climb gives the same answer in a board directory that DOS never had (deep,
// with blanks, bytes from 0x80 up and mixed case), the directory's whole text kept in front.
#include <cstdlib>
#include <optional>
#include <string>

#include "channels/canonical_name.h"
#include "channels/error.h"
#include "fuzz/fenced_services.h"

namespace {

// A board directory of about 3,000 bytes below the sandbox's own.
std::string unusual_board() {
  std::string board;
  for (int level = 0; board.size() < 3000; ++level) {
    std::string part = "Board " + std::to_string(level) + " \xe4\xf6\x80\xff Mixed Case";
    part.resize(180, 'x');
    board += (board.empty() ? "" : "/") + part;
  }
  return board;
}

struct Answer {
  std::optional<quarn::CanonicalName> name;
  std::uint16_t error = 0;
};

Answer check(quarn::fuzz::FencedServices& os, const quarn::fuzz::Sandbox& sandbox, const std::string& name) {
  try {
    quarn::CanonicalName c = quarn::canonical_name(os, name);
    if (c.name.size() > quarn::kCanonicalLimit + sandbox.canonical_dir().size() - 2) std::abort();
    bool network = name.size() >= 2 && (name[0] == '\\' || name[0] == '/') && name[1] == name[0];
    if (network ? c.name.compare(0, 2, name.substr(0, 2)) != 0 : (c.name.size() < 2 || c.name[1] != ':')) {
      std::abort();
    }
    for (std::size_t i = 0; i < c.name.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(c.name[i]);
      if (b >= 'a' && b <= 'z') std::abort();
      if (b < 0x20) std::abort();
      if (b == ':' && i != 1) std::abort();
    }
    return Answer{c, 0};
  } catch (const quarn::Error& e) {
    if (e.number() != 64 && e.number() != 68) std::abort();
    return Answer{std::nullopt, e.number()};
  }
}

// The canonical name with the current directory in front taken away.
std::string after(const std::string& canonical, const std::string& dir) {
  if (canonical.compare(0, dir.size(), dir) != 0) std::abort();  // the directory was cut or lost
  return canonical.substr(dir.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quarn::fuzz::Sandbox sandbox;
  static quarn::fuzz::FencedServices os(sandbox);
  static quarn::fuzz::Sandbox deep(unusual_board());
  static quarn::fuzz::FencedServices deep_os(deep);
  std::string name(reinterpret_cast<const char*>(data), size);
  Answer plain = check(os, sandbox, name);
  Answer unusual = check(deep_os, deep, name);
  bool relative = name.empty() || (name[0] != '\\' && name[0] != '/' && (name.size() < 2 || name[1] != ':'));
  if (relative && name.find("..") == std::string::npos) {
    if (plain.error != unusual.error || plain.name.has_value() != unusual.name.has_value()) std::abort();
    if (plain.name &&
        (after(plain.name->name, sandbox.canonical_dir()) != after(unusual.name->name, deep.canonical_dir()) ||
         plain.name->pattern != unusual.name->pattern)) {
      std::abort();
    }
  }
  return 0;
}
