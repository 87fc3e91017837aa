// Failures travel as an Error: the error number and the place in the program from which the
// failing operation was called, and for the person who reads about it, what the host said of it
// or which file it was on.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "platform/failures.h"

namespace quarn {

// A call site: where in the program an operation was called from.
#if defined(__cpp_lib_source_location)
using Site = std::source_location;
#else
// The standard library of some compilers (clang 14 with libstdc++ 12) lacks source_location;
// the compiler's own builtins give the same answer at the caller's site.
struct Site {
  static constexpr Site current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                unsigned column = __builtin_COLUMN()) {
    return Site{file, line, column};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

// A place in the program, printed as segment:offset (two groups of four hexadecimal digits).
// Derived from a call site's file, line and column: the same call site always gives the same
// location, wherever the program was built. The segment is a 16-bit hash of the file's base name,
// so two files may share one; the offset holds the line's low 10 bits and the column's low 6, so
// two call sites in one file differ unless their lines or columns differ only above those bits.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  static Location of(const Site& site);
  friend bool operator==(const Location&, const Location&) = default;
};

class Error : public std::exception {
 public:
  explicit Error(std::uint16_t number, Location where = {}, bool printer_fault = false)
      : number_(number), where_(where), printer_fault_(printer_fault) {}

  // A stop asked for from outside (SIGTERM, SIGHUP), raised where the run can stop cleanly; it
  // carries no error number.
  static Error stop() {
    Error e(0);
    e.stop_ = true;
    return e;
  }

  std::uint16_t number() const { return number_; }
  Location where() const { return where_; }
  // Whether the printer itself reported the fault (rather than a disk or another device).
  bool printer_fault() const { return printer_fault_; }
  bool is_stop() const { return stop_; }
  void locate(Location where) { where_ = where; }
  const char* what() const noexcept override { return "QUARN error"; }

  // What the host said of the failure that the number stands for: its call, error, path and
  // words; empty where the failure is a rule of the channels' own.
  const platform::HostAccount& account() const { return account_; }
  Error& because(const platform::HostAccount& account) {
    account_ = account;
    return *this;
  }
  // The canonical name of the file the failure concerns, which the host's name stands for where
  // the account names no path; and for a failure by a rule of the channels' own, why. The first
  // file named stays.
  const std::string& file() const { return file_; }
  Error& concerning(const std::string& canonical, const char* reason = "") {
    if (file_.empty()) file_ = canonical;
    if (account_.reason.empty()) account_.reason = reason;
    return *this;
  }

 private:
  std::uint16_t number_;
  Location where_;
  bool printer_fault_;
  bool stop_ = false;
  platform::HostAccount account_;
  std::string file_;
};

// The error numbers that the channels raise.
namespace err {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t no_resume = 19;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_record_number = 63;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
inline constexpr std::uint16_t feature_removed = 80;
inline constexpr std::uint16_t unprintable_error = 255;  // a number the catalogue has no text for
}  // namespace err

}  // namespace quarn
