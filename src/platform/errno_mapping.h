// How the host's errno values become the refusal codes, extended-error answers and critical
// failures of the services interface.
#pragma once

#include <cstdint>

namespace quarn::platform {

// The refusal code for a failed request on a name. parent_exists tells ENOENT apart: a missing
// file (2) from a missing directory on its path (3).
std::uint8_t refusal_code(int error, bool parent_exists);

// The extended-error answer after a refused request; on_create: the request made a file.
std::uint8_t extended_error_code(int error, bool on_create);

// Throws the CriticalFailure that the errno of a failed request stands for, if any, and returns
// otherwise. is_write: a write request; device: the handle is a character device.
void throw_if_critical(int error, bool is_write, bool device);

// Whether a write refused with this errno counts as accepted for fewer bytes (a full disk).
bool counts_as_short_write(int error);

// The critical failure that the printer driver's answer to a one-byte write stands for.
// error is the write's errno (0 for a short count); status is LPGETSTATUS's answer, or -1.
std::uint8_t parallel_port_failure(int error, int status);

}  // namespace quarn::platform
