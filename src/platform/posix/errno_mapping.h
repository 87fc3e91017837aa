// How the host's errno values become the refusal codes, extended-error answers and critical
// failures of the services interface: the one way a failed POSIX call becomes the services'
// failure, its account (the call, the errno and the host path) kept in it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/failures.h"

namespace quarn::platform {

// What the host said of a failed call: the call, its errno and the errno's own words, on the
// host path ("" where the services place it afterwards: a request on a handle).
HostAccount errno_account(const char* call, int error, const std::string& path = {});

// The refusal code for a failed request on a name. parent_exists tells ENOENT apart: a missing
// file (2) from a missing directory on its path (3). on_create: the request made a file, and a
// full disk means that its directory cannot take another entry (access denied, as DOS says it).
std::uint8_t refusal_code(int error, bool parent_exists, bool on_create = false);

// The extended-error answer after a refused request; on_create: the request made a file.
std::uint8_t extended_error_code(int error, bool on_create);

// Throws the Refusal that a failed call's errno stands for: refusal_code's code (parent_exists
// and on_create as there), its account kept, after setting `extended` to extended_error_code's
// answer.
[[noreturn]] void refuse_errno(const char* call, int error, const std::string& path, std::uint8_t& extended,
                               bool parent_exists = true, bool on_create = false);

// Throws the CriticalFailure that the errno of a failed request stands for, if any, and returns
// otherwise. is_write: a write request; device: the handle is a character device. call and
// path go into the failure's account, with the errno's own words.
void throw_if_critical(int error, bool is_write, bool device, const char* call = "", const std::string& path = {});

// Whether a write refused with this errno counts as accepted for fewer bytes (a full disk).
bool counts_as_short_write(int error);

// Throws what a write-out that failed after its request was answered stands for (held bytes
// written behind, a sync, a close): a full disk is the refusal disk_full, anything else a write
// fault. disk: the file is not a character device; call: the host call that met it, on path.
[[noreturn]] void throw_late_write_failure(int error, bool disk, const char* call = "write",
                                           const std::string& path = {});

// A directory's sync that failed for the disk's sake (a read or write error, a full disk) throws
// the write fault it stands for; any other failure (a file system that syncs no directory) is
// passed over. error: sync_parent_directory's answer for the entry at path.
void throw_if_sync_failed(int error, const std::string& path);

// Whether opening a device failed because the device is not there (no such port, no
// controlling terminal), rather than because it refused.
bool device_missing(int error);

// The critical failure that the printer driver's answer to a one-byte write stands for.
// error is the write's errno (0 for a short count); status is LPGETSTATUS's answer, or -1.
std::uint8_t parallel_port_failure(int error, int status);

}  // namespace quarn::platform
