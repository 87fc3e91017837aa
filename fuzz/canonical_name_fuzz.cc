// Any bytes as a file name: the canonical name is absolute, in capitals, at most 129 bytes, made
// of permitted bytes, or the name fails with 64 or 68.
#include <cstdlib>
#include <string>

#include "channels/canonical_name.h"
#include "channels/error.h"
#include "fuzz/fenced_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quarn::fuzz::Sandbox sandbox;
  static quarn::fuzz::FencedServices os(sandbox);
  std::string name(reinterpret_cast<const char*>(data), size);
  try {
    quarn::CanonicalName c = quarn::canonical_name(os, name);
    if (c.name.size() > quarn::kCanonicalLimit) std::abort();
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
  } catch (const quarn::Error& e) {
    if (e.number() != 64 && e.number() != 68) std::abort();
  }
  return 0;
}
