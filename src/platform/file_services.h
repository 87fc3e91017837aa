// One role of the services (services.h): files, directories and drives by name, and what the
// system is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/failures.h"
#include "platform/handle.h"
#include "platform/look.h"

namespace quarn::platform {

// The system's version, as version() answers it.
struct Version {
  std::uint8_t major = 5;
  std::uint8_t minor = 0;
  bool at_least(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
};

// Files, directories and drives by name, and what the system is (its version, its last refusal).
class FileServices {
 public:
  virtual ~FileServices() = default;

  // The system's version; it decides which services the channels ask (extended errors and
  // remote handles from 3.0 on). Never fails.
  virtual Version version() = 0;
  // Drives count from 0 for A in the current-drive query and from 1 for A elsewhere. Never fails.
  virtual int current_drive() = 0;
  // Whether the drive (1 for A) exists. Never fails.
  virtual bool drive_valid(int drive) = 0;
  // The drive's current directory, without the drive and the leading backslash. Refusal
  // invalid_drive for a drive that does not exist, path_not_found when the directory is gone.
  virtual std::string current_directory(int drive) = 0;

  // Names are canonical names ("C:\DIR\FILE.EXT") or the bare names of devices.
  //
  // Opens a file or a device. Refusal file_not_found or path_not_found (the file, or a directory
  // on its way, is missing), access_denied (a read-only file for writing, a directory, a device
  // that refuses), too_many_open_files; a device that is not there is a CriticalFailure
  // invalid_unit. After a failure no handle is open.
  virtual Handle open(const std::string& name, Access access) = 0;
  // Makes the file (no attributes) and answers a handle open for writing. Only ever asked for a
  // file that an open did not find: a file that appeared in between keeps its bytes. Refusal as
  // for open; a directory that cannot take another entry (a full disk) is access_denied. After a
  // failure no handle is open; the file may have been made.
  virtual Handle create(const std::string& name) = 0;

  // What the last refused request was about (asked on version 3.0 and later only). Never fails.
  virtual std::uint8_t extended_error() = 0;

  // The matching names of normal and read-only files, in the order the system keeps them: the
  // first match, then one more per find_next. No match at all: Refusal file_not_found; no further
  // match: Refusal no_more_files; a directory on the pattern's way missing: path_not_found.
  virtual std::string find_first(const std::string& pattern) = 0;
  virtual std::string find_next() = 0;
  // Deletes the file. Refusal file_not_found, path_not_found, access_denied (read-only, a
  // directory, a device). After a failure the file is still there.
  virtual void remove(const std::string& name) = 0;
  // The host's own name for a canonical name (the host path), for a person to read. Never fails.
  virtual std::string host_name(const std::string& name) = 0;
  // What the name stands for now. Opens nothing for writing and changes nothing. Never fails.
  virtual Look look(const std::string& name) = 0;
  // What open and create would refuse for the name, found by the same steps, thrown as they
  // would throw it; nothing where they would succeed. Opens nothing for writing and makes
  // nothing (a run's check of what it would meet).
  virtual void probe(const std::string& name, Access access) = 0;
  virtual void probe_create(const std::string& name) = 0;
};

}  // namespace quarn::platform
