// The operating-system services that QUARN stands on, drawn at the level of the DOS services
// that the text channels were designed for. Every method either answers with its result or
// throws: a Refusal (the request was turned down with a code) or a CriticalFailure (the request
// was abandoned in the middle, as DOS reports to its critical-failure handler). Nothing above
// this interface sees errno, file descriptors or host paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::platform {

using Handle = int;

// Refusal codes that the channel layer tells apart; any other code counts as "another".
namespace refusal {
inline constexpr std::uint8_t file_not_found = 2;
inline constexpr std::uint8_t path_not_found = 3;
inline constexpr std::uint8_t too_many_open_files = 4;
inline constexpr std::uint8_t access_denied = 5;
inline constexpr std::uint8_t invalid_handle = 6;
inline constexpr std::uint8_t invalid_drive = 15;
inline constexpr std::uint8_t no_more_files = 18;
inline constexpr std::uint8_t seek_error = 25;
// The disk filled after it had taken the bytes: found when they were written out behind the
// request, synced or closed (DOS's "handle disk full").
inline constexpr std::uint8_t disk_full = 0x27;
}  // namespace refusal

// Extended-error answers that the channel layer asks about.
namespace extended {
inline constexpr std::uint8_t sharing_violation = 0x20;
inline constexpr std::uint8_t lock_violation = 0x21;
inline constexpr std::uint8_t cannot_make_entry = 0x52;
}  // namespace extended

// Critical-failure codes.
namespace critical {
inline constexpr std::uint8_t write_protected = 0x00;
inline constexpr std::uint8_t invalid_unit = 0x01;
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t unrecognised_media = 0x07;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t read_fault = 0x0B;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical

// Device-information bits.
namespace device_bits {
inline constexpr std::uint16_t console_input = 0x0001;
inline constexpr std::uint16_t console_output = 0x0002;
inline constexpr std::uint16_t raw = 0x0020;
inline constexpr std::uint16_t character_device = 0x0080;
inline constexpr std::uint16_t control_strings = 0x4000;
}  // namespace device_bits

// What the host said of a failed request, for the line a person reads: the host call, its
// error number (0 where there is none), the host path of the file or device it was on, and the
// host's own words for it. Any part may be empty where it is not known.
struct HostAccount {
  std::string call;
  int error = 0;
  std::string path;
  std::string reason;
};

// A request turned down. code() is what the channels look at; an implementation may add, for
// whoever reads or debugs a failure, the host call that refused, its error and the host path,
// which what() then says ("open: Permission denied (errno 13) on /bbs/QUARNU.REP, code 5").
class Refusal : public std::exception {
 public:
  explicit Refusal(std::uint8_t code) : code_(code), what_("request refused") {}
  Refusal(std::uint8_t code, const std::string& call, int error, const std::string& path, const std::string& reason)
      : code_(code), account_{call, error, path, reason} {
    describe();
  }
  std::uint8_t code() const { return code_; }
  const std::string& call() const { return account_.call; }  // empty where not known
  int error() const { return account_.error; }               // the host's error number; 0 where not known
  const std::string& path() const { return account_.path; }
  const HostAccount& account() const { return account_; }
  // The host path of the file or device that the request was on, where the request itself did
  // not name it (a request on a handle).
  void place(const std::string& path) {
    if (!account_.path.empty()) return;
    account_.path = path;
    describe();
  }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  void describe() {
    if (account_.call.empty() && account_.reason.empty() && account_.path.empty()) {
      what_ = "request refused";
      return;
    }
    what_ = account_.call + ": " + account_.reason +
            (account_.error != 0 ? " (errno " + std::to_string(account_.error) + ")" : "") +
            (account_.path.empty() ? "" : " on " + account_.path) + ", code " + std::to_string(code_);
  }

  std::uint8_t code_;
  HostAccount account_;
  std::string what_;
};

class CriticalFailure : public std::exception {
 public:
  CriticalFailure(std::uint8_t code, bool disk, std::uint16_t attribute = 0)
      : code_(code), disk_(disk), attribute_(attribute) {}
  CriticalFailure(std::uint8_t code, bool disk, HostAccount account)
      : code_(code), disk_(disk), attribute_(0), account_(std::move(account)) {}
  std::uint8_t code() const { return code_; }
  // Whether the report concerns a disk drive; a device whose attribute word has bit 7 set counts
  // as a disk as well.
  bool disk() const { return disk_ || (attribute_ & 0x0080) != 0; }
  std::uint16_t attribute() const { return attribute_; }
  // What the host said, where the implementation knows it (as for a Refusal).
  const HostAccount& account() const { return account_; }
  void place(const std::string& path) {
    if (account_.path.empty()) account_.path = path;
  }
  const char* what() const noexcept override { return "critical failure"; }

 private:
  std::uint8_t code_;
  bool disk_;
  std::uint16_t attribute_;
  HostAccount account_;
};

enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };
enum class Origin : std::uint8_t { start, end };

struct Version {
  std::uint8_t major = 5;
  std::uint8_t minor = 0;
  bool at_least(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
};

struct Date {
  int year = 1980;  // 1980 to 2099
  int month = 1;
  int day = 1;
};

// Which file a handle is on, so that two names of one file (links) are told apart from two
// files; the birth time tells a file from a later one that was given the same number. All zero
// where it is not known (devices, the printer).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born = 0;  // nanoseconds since 1970, 0 where the file system does not keep it
  bool known() const { return inode != 0; }
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Whether two identities, one of them kept on the disk by an earlier run, are one file: its
// number and its birth time, which the file system keeps with the file, and not the device
// number, which a disk that comes back after a reboot may have changed.
inline bool same_file_kept(const FileId& a, const FileId& b) {
  return a.known() && a.inode == b.inode && a.born == b.born;
}

// A working file that an earlier version of the program left in the board.
struct LeftFile {
  std::string bytes;  // its start, as much as a working file holds
  bool own = false;   // this user's alone, as a journal must be (see read_journal)
};

// What a name stands for, looked at without opening it for writing or changing anything: what a
// run would meet there.
struct Look {
  // missing: the name is free in its directory; no_path: a directory on its way is missing.
  enum class Kind : std::uint8_t { missing, no_path, file, directory, device, other };
  Kind kind = Kind::missing;
  // Whether a run could open it for writing: a file without the read-only attribute that the
  // host lets this process write, a device that it may write; for a missing one, whether its
  // directory would take a new file.
  bool writable = false;
  std::uint64_t size = 0;  // a file's bytes
  FileId id;               // a file's identity, as file_id answers it
  std::string path;        // the host's name for what was looked at
};

// The printer that a run would print on, looked at without making a job.
struct PrinterLook {
  std::string name;    // for a person: "the print queue office", "/dev/lp0"; empty: there is none
  bool ready = false;  // it would take a job now
  std::string why;     // what stands in the way, where it is not ready
};

// The services come in roles, so that a part of the program holds only the role it uses (the
// log and the listing read the date and nothing else). Every implementation implements them all
// as one Services object.
//
// Each method's contract says which refusals it throws and what holds after a failure. Every
// method that reaches a disk or a device may also throw a CriticalFailure (the request was
// abandoned: a read or write fault, a drive not ready, a device that is not there) where it says
// nothing else; after one, the request has had no effect the caller may count on, except as said.
// After a Refusal, extended_error() answers what the refusal was about.

// Files, directories and drives.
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
  // Answers how many bytes were read into `into`, 0 at the end. Refusal invalid_handle for a
  // handle that is not open, access_denied for one that cannot be read (the printer). After a
  // failure the handle stays open and where it stands is unknown.
  virtual std::size_t read(Handle handle, std::uint8_t* into, std::size_t count) = 0;
  // The same request, the bytes read left where the system holds them where it can: answers
  // where they are, `into` or memory of the system's own that stays as it is until the handle is
  // next read, moved or closed; `got` is set to how many were read.
  virtual const std::uint8_t* read_in_place(Handle handle, std::uint8_t* into, std::size_t count, std::size_t& got) = 0;
  // Answers how many bytes were taken, which may be fewer than asked (a full disk). A count of 0
  // cuts the file at the handle's current place. Refusal invalid_handle, access_denied; what a
  // request took before it failed stays taken and is answered as a short count instead.
  virtual std::size_t write(Handle handle, const std::uint8_t* bytes, std::size_t count) = 0;
  // n write requests of one byte each, bytes[0] first, whose counts are not examined (the
  // printer's). `done` counts the requests that have been answered; a request that fails throws
  // as its write would, and `done` then names it. An implementation may serve the requests
  // together as long as each byte meets what its own request would have met.
  virtual void write_each(Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done) {
    for (done = 0; done < n; ++done) write(handle, bytes + done, 1);
  }
  // From the start the offset counts as unsigned, as DOS takes it. A place that 32 bits cannot
  // express (a file of 4 GiB or more) is refused with seek_error, never answered cut short; so is
  // a seek on the printer. Refusal invalid_handle. After a failure the place is unchanged.
  virtual std::uint32_t seek(Handle handle, Origin origin, std::int32_t offset) = 0;
  // Writes out what the handle still holds, makes a written file durable and closes it. The
  // handle is gone afterwards even when the close is refused. Refusal invalid_handle; bytes
  // that could not be written out: Refusal disk_full (a full disk) or a CriticalFailure
  // write_fault.
  virtual void close(Handle handle) = 0;
  // Writes out what the handle still holds and makes a written file durable, as close does; the
  // handle stays open, and what it holds (the file's lock) stays held. Failures as for close,
  // the handle open after them.
  virtual void commit(Handle handle) = 0;
  // The handle's device-information word (device_bits; 0 for a file). Refusal invalid_handle.
  virtual std::uint16_t device_info(Handle handle) = 0;
  // Sets the device's bits (raw mode). Refusal invalid_handle; nothing changes on a failure.
  virtual void set_device_info(Handle handle, std::uint16_t bits) = 0;
  // Whether the handle is redirected to a network (asked on version 3.0 and later only).
  // Refusal invalid_handle.
  virtual bool remote(Handle handle) = 0;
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
  // Which file the handle is on (all zero for devices and the printer). Refusal invalid_handle.
  virtual FileId file_id(Handle handle) = 0;
  // The host's own name for a canonical name (the host path), for a person to read. Never fails.
  virtual std::string host_name(const std::string& name) = 0;
  // What the name stands for now. Opens nothing for writing and changes nothing. Never fails.
  virtual Look look(const std::string& name) = 0;
};

// The live board: other runs, the logon program's writers, a stop asked for.
class BoardServices {
 public:
  virtual ~BoardServices() = default;

  // The board (the working directory) is kept for this run alone: waits while another run
  // keeps it. After the wait bound, or when a stop is asked for meanwhile: Refusal
  // access_denied with the extended answer sharing_violation, and nothing has been touched. On a
  // file system without locks it goes on unlocked.
  virtual void lock_board() = 0;
  // Lets go of whatever the run still holds: the pending report it took (it stays under the
  // name it has now) and the board. Never fails.
  virtual void release_board() = 0;
  // The pending report at `name` opened for reading: the one an earlier run took and could not
  // finish, under the private name beside name that no DOS name can reach, if it is there; else
  // one that an earlier version took and left at `left` (not empty), given the private name
  // first; else the file at name. Refusal as open (file_not_found where none is there); a
  // private name held by what is no report (not a regular file of one name: a directory, a
  // link, a FIFO): Refusal access_denied, naming it.
  virtual Handle open_report(const std::string& name, const std::string& left) = 0;
  // Takes the report that reader reads (opened by open_report): one found at name is renamed to
  // its private name, so that writers who open it by name from now on make a new one; then it is
  // held so that no program has it open for writing (a read lease; where leases are not granted,
  // the writers' lock), waiting while one has. Not a regular file, or the private name taken by
  // another file: Refusal access_denied. A writer that keeps it open past the wait bound, or a
  // stop asked for meanwhile: Refusal access_denied with the extended answer sharing_violation.
  // A take that fails leaves the report where it was.
  virtual void take_report(Handle reader, const std::string& name) = 0;
  // Whether the report was taken where the file system grants no leases (a ramfs): then only
  // writers who lock the report (flock) were waited for, and what one that does not lock writes
  // after the run has read the report is lost with it. Never fails.
  virtual bool taken_without_leases() = 0;
  // Whether the file system that holds the file of a canonical name is one known to grant no
  // leases (a ramfs), asked without opening anything. Never fails.
  virtual bool grants_no_leases(const std::string& name) = 0;
  // Where the taken report lies, as text a journal keeps ("" when none is taken), and whether the
  // file at such a place is still the one of that identity. Neither fails.
  virtual std::string taken_report_place() = 0;
  virtual bool still_there(const std::string& place, const FileId& id) = 0;
  // Deletes the taken report, exactly the file that was read, once every byte of it has been
  // read through the reader and nothing can reach it any more, and makes that durable before it
  // answers. While something may still arrive: Refusal access_denied with sharing_violation, and
  // the report stays taken. A writer that was already opening it when it went has what it writes
  // kept under the private name for the next run.
  virtual void drop_report() = 0;
  // Gives the taken report its name back where that name is free again; otherwise it stays under
  // its private name, for the next run. Never fails.
  virtual void return_report() = 0;
  // The file open on handle held for this run alone while it appends to it: waits while another
  // run holds it (one archive shared by several boards), up to the board's wait bound; then, or
  // when a stop is asked for meanwhile, Refusal access_denied with the extended answer
  // lock_violation. Held until the handle is closed. On a file system without locks it goes on
  // unheld.
  virtual void lock_file(Handle handle) = 0;
  // The journal of the file of a canonical name, beside it under a name of its own that no DOS
  // name can reach, so that whoever opens the file next finds it. keep_journal makes it anew (never
  // through a link, readable by this user alone), writes it whole and answers once it is durable
  // with its directory entry, with how many bytes it took (fewer: a full disk); anything already
  // under the name: Refusal access_denied naming it. read_journal answers nullopt when there is
  // none, and its bytes when it is this user's own: a regular file of one name that nobody else
  // may write; anything else under the name: Refusal access_denied naming it. drop_journal
  // deletes it, durably; there being none is no failure. Each refuses for the journal's name as
  // open, create and remove do for theirs.
  virtual std::size_t keep_journal(const std::string& name, const std::string& bytes) = 0;
  virtual std::optional<std::string> read_journal(const std::string& name) = 0;
  virtual void drop_journal(const std::string& name) = 0;
  // What the working file beside the file of a canonical name is (suffix: kTakenSuffix,
  // kJournalSuffix), as look answers. Never fails.
  virtual Look look_beside(const std::string& name, const std::string& suffix) = 0;
  // A working file that an earlier version left under the canonical name: its start, and whether
  // it is this user's own as a journal must be; nullopt when there is none, or what is there is no
  // regular file of one name (no working file of an earlier version's either).
  virtual std::optional<LeftFile> read_left_file(const std::string& name) = 0;
  // Whether a stop (SIGTERM, SIGHUP) has been asked for since start-up; the run stops at the
  // next point where it can stop cleanly. Never fails.
  virtual bool stop_requested() = 0;
  // Whether another run keeps the board now, asked without keeping it or waiting. Never fails.
  virtual bool board_kept() = 0;
};

// The calendar.
class ClockServices {
 public:
  virtual ~ClockServices() = default;

  // Today's date, local time. Never fails.
  virtual Date date() = 0;
};

// Standard output, the screen, the keyboard and its interrupts. None of these fail: what the
// output does not take is lost, as on DOS.
class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;

  // One byte to standard output, as it stands (the fatal error report's path).
  virtual void console_out(std::uint8_t byte) = 0;
  // The screen: blank lines 1 to rows-1 and put the cursor at line 1, column 1.
  virtual void clear_screen() = 0;
  // One byte at the cursor; CR is the screen's line end and moves to the next line.
  virtual void screen_out(std::uint8_t byte) = 0;
  // The screen's width in columns (80 where it is not known).
  virtual int screen_columns() = 0;
  // Start-up: Ctrl-C and Ctrl-\ stop ending the run, and SIGTERM and SIGHUP are held for
  // stop_requested; given back by restore_interrupts. Each is harmless when repeated.
  virtual void ignore_interrupts() = 0;
  virtual void restore_interrupts() = 0;
  // Pause briefly, empty the keyboard buffer, wait for one key without echo, empty it again.
  // Without a keyboard (input redirected) it answers at once.
  virtual void wait_key() = 0;
  // One line on standard error, ended as the host ends a text line (the diagnostics' path).
  virtual void error_line(std::string_view text) = 0;
};

// The printer.
class PrinterServices {
 public:
  virtual ~PrinterServices() = default;

  // The printer "LPT1": a handle that takes one-byte writes, closed with close. Refusal
  // access_denied when there is no printer; no handle is open then.
  virtual Handle open_printer() = 0;
  // The name of the job that open_printer makes at the print scheduler, one of this run's alone,
  // as text a journal keeps (it may be asked before the job is made). Never fails.
  virtual std::string print_job() = 0;
  // Cancels the job of that name that an earlier run made and could not finish, if the
  // scheduler still holds it with its document unfinished (a job printed, or printing whole, is
  // left alone). Never fails.
  virtual void cancel_print_job(const std::string& job) = 0;
  // The printer that open_printer would give, found as it finds it, and whether it would take a
  // job now; no job is made and nothing is sent. Never fails.
  virtual PrinterLook look_printer() = 0;
};

// read, for services whose reads can leave their bytes in place: read_in_place, the bytes then
// copied into `into` where they were left elsewhere.
inline std::size_t read_by_copy(FileServices& files, Handle handle, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  const std::uint8_t* at = files.read_in_place(handle, into, count, got);
  if (at != into && got > 0) std::memcpy(into, at, got);
  return got;
}

// Everything the program stands on: what the channels and the run are given.
class Services : public FileServices,
                 public BoardServices,
                 public ClockServices,
                 public ConsoleServices,
                 public PrinterServices {
 public:
  ~Services() override = default;
};

}  // namespace quarn::platform
