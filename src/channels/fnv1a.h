// The 32-bit FNV-1a hash: small, fast, and the same on every host, for checks and names that
// must come out alike wherever the program runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

class Fnv1a {
 public:
  Fnv1a& add(std::string_view bytes) {
    for (char c : bytes) add(static_cast<unsigned char>(c));
    return *this;
  }
  Fnv1a& add(unsigned char byte) {
    hash_ = (hash_ ^ byte) * kPrime;
    return *this;
  }
  std::uint32_t value() const { return hash_; }

 private:
  static constexpr std::uint32_t kOffsetBasis = 2166136261u;
  static constexpr std::uint32_t kPrime = 16777619u;
  std::uint32_t hash_ = kOffsetBasis;
};

}  // namespace quarn
