// A handle on an open file or device: what it is opened for, where a move on it counts from, and
// the bits that the system reports of a device.
#pragma once

#include <cstdint>

namespace quarn::platform {

using Handle = int;

enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };
enum class Origin : std::uint8_t { start, end };

// Device-information bits.
namespace device_bits {
inline constexpr std::uint16_t console_input = 0x0001;
inline constexpr std::uint16_t console_output = 0x0002;
inline constexpr std::uint16_t raw = 0x0020;
inline constexpr std::uint16_t character_device = 0x0080;
}  // namespace device_bits

}  // namespace quarn::platform
