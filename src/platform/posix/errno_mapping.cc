/*
 * Sorts errno values into the codes and exceptions of the services interface. Some functions only
 * choose a code, while the throwing ones join that choice to the record that errno_account makes.
 * The choice depends on the kind of request as much as on the errno: making a file, writing, or
 * talking to a device each change the answer.
 */
#include "platform/posix/errno_mapping.h"

#include <linux/lp.h>

#include <cerrno>
#include <cstring>

#include "platform/failure_account.h"
#include "platform/failures.h"

namespace quarn::platform {

HostAccount errno_account(const char* call, int error, const std::string& path) {
  return HostAccount{call, error, path, std::strerror(error)};
}

std::uint8_t refusal_code(int error, bool parent_exists, bool on_create) {
  switch (error) {
    case ENOSPC:
    // The same full disk gives two answers: ENOSPC while making a file is access_denied here and
    // cannot_make_entry as the extended code, while without on_create it is disk_full.
    case EDQUOT: return on_create ? refusal::access_denied : refusal::disk_full;
    case ENOENT: return parent_exists ? refusal::file_not_found : refusal::path_not_found;
    case ENOTDIR:
    case ENAMETOOLONG: return refusal::path_not_found;
    case EMFILE:
    case ENFILE: return refusal::too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EROFS:  // only where no critical failure is reported for it
      return refusal::access_denied;
    default: return refusal::general_failure;  // "another" code
  }
}

std::uint8_t extended_error_code(int error, bool on_create) {
  // Finer than refusal_code, which answers access_denied for a running program's file.
  if (error == ETXTBSY) return extended::sharing_violation;
  if (on_create && (error == ENOSPC || error == EDQUOT)) return extended::cannot_make_entry;
  return refusal::access_denied;
}

void refuse_errno(const char* call, int error, const std::string& path, std::uint8_t& extended, bool parent_exists,
                  bool on_create) {
  // Set before the throw, since refuse_as does not return.
  extended = extended_error_code(error, on_create);
  refuse_as(refusal_code(error, parent_exists, on_create), errno_account(call, error, path));
}

void throw_if_critical(int error, bool is_write, bool device, const char* call, const std::string& path) {
  // A lambda, so that the account's strings are built only when something is thrown.
  auto account = [&] { return errno_account(call, error, path); };
  switch (error) {
    case EROFS: throw CriticalFailure(critical::write_protected, true, account());
    case EIO:
      if (is_write) throw CriticalFailure(critical::write_fault, !device, account());
      throw CriticalFailure(critical::read_fault, !device, account());
    case ENXIO:
    case ENODEV:
      // For a file that is no device these two errnos are left to the caller, like those of the
      // default case.
      if (device) throw CriticalFailure(critical::not_ready, false, account());
      return;
    default: return;
  }
}

bool counts_as_short_write(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void throw_late_write_failure(int error, bool disk, const char* call, const std::string& path) {
  // EFBIG ends here too, as disk_full, although refusal_code would make it general_failure.
  if (counts_as_short_write(error)) refuse_as(refusal::disk_full, errno_account(call, error, path));
  throw CriticalFailure(critical::write_fault, disk, errno_account(call, error, path));
}

void throw_if_sync_failed(int error, const std::string& path) {
  // EINVAL, for example, returns quietly.
  if (error == EIO || error == ENOSPC || error == EDQUOT) {
    throw CriticalFailure(critical::write_fault, true, errno_account("fsync", error, path));
  }
}

bool device_missing(int error) { return error == ENOENT || error == ENXIO || error == ENODEV; }

std::uint8_t parallel_port_failure(int error, int status) {
  switch (error) {
    case ENOSPC: return critical::out_of_paper;
    case EIO:
      // The select bit is read only from a status that was really had: EIO with status -1 is a
      // write_fault, with status 0 not_ready.
      if (status >= 0 && (status & LP_PSELECD) == 0) return critical::not_ready;
      return critical::write_fault;
    case 0:  // a short count
    case EAGAIN: return critical::not_ready;
    default: return critical::general_failure;
  }
}

}  // namespace quarn::platform
