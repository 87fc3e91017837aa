// The services over Win32, for a native Windows build. The drives and their current
// directories are the ones Windows keeps; canonical names go to the system as they are, since
// Windows takes DOS names itself. Files are opened with the share modes DOS programs used, so
// that another program holding a file meets a real sharing violation.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/handle_table.h"
#include "platform/services.h"
#include "platform/waits.h"
#include "platform/win32/console_events.h"
#include "platform/win32/win32_printer.h"
#include "platform/win32/win32_read_ahead.h"
#include "platform/win32/win32_write_behind.h"

namespace quarn::platform::win32 {

struct Win32Options {
  std::chrono::milliseconds board_wait = kBoardWait;    // how long a run waits for another to end
  std::chrono::milliseconds writer_wait = kWriterWait;  // how long a reader waits for a file's writer
  bool spooler = true;                                  // whether the default printer is asked first
  std::wstring lpt1 = L"\\\\.\\LPT1";                   // the printer device without a default printer
  void* input = nullptr;   // standard input's HANDLE, for the key wait; nullptr: the process's
  void* output = nullptr;  // standard output's HANDLE; nullptr: the process's
  void* error = nullptr;   // standard error's HANDLE; nullptr: the process's
  WaitWatcher waiting;     // told as a wait for another program begins (the tests act then)
};

class Win32Services final : public Services {
 public:
  explicit Win32Services(Win32Options options = {});
  ~Win32Services() override;
  Win32Services(const Win32Services&) = delete;
  Win32Services& operator=(const Win32Services&) = delete;

  Version version() override;
  int current_drive() override;
  bool drive_valid(int drive) override;
  std::string current_directory(int drive) override;
  // A reader that a writer keeps out waits up to the writer wait; a file that this run itself
  // writes is read beside its writer at once. A file to be read and written (appended to: the
  // archive) that another program has open without sharing its writing waits up to the board's
  // wait, told as Wait::file. A working file is nobody's to open by a name of its own (its 8.3
  // alias): refused, access denied.
  // A file with the read-only attribute is refused for writing as Windows refuses it, whoever
  // asks (Wine lets root write it).
  Handle open(const std::string& name, Access access) override;
  Handle create(const std::string& name) override;
  std::size_t read(Handle handle, std::uint8_t* into, std::size_t count) override;
  const std::uint8_t* read_in_place(Handle handle, std::uint8_t* into, std::size_t count, std::size_t& got) override;
  std::size_t write(Handle handle, const std::uint8_t* bytes, std::size_t count) override;
  std::uint32_t seek(Handle handle, Origin origin, std::int32_t offset) override;
  void close(Handle handle) override;
  void commit(Handle handle) override;
  std::uint16_t device_info(Handle handle) override;
  void set_device_info(Handle handle, std::uint16_t bits) override;
  bool remote(Handle handle) override;
  std::uint8_t extended_error() override;
  std::string find_first(const std::string& pattern) override;
  std::string find_next() override;
  void remove(const std::string& name) override;
  FileId file_id(Handle handle) override;
  std::string host_name(const std::string& name) override;
  Look look(const std::string& name) override;
  // What a file opened for writing would be granted is asked of its attributes and its security
  // descriptor (AccessCheck with this process's token), a new file's of its directory's. A file
  // that another program has open without sharing it is not refused: a run waits for it. The
  // system tells no count of a volume's free entries: a full directory is met only by the run.
  void probe(const std::string& name, Access access) override;
  void probe_create(const std::string& name) override;
  std::uint64_t position(Handle handle) override;

  // The live board's primitives (win32_board.cc, win32_holds.cc). Working files are reached by
  // their paths beside their files; what is at such a path is looked at as the entry itself,
  // never through a reparse point there (see win32_working_files.h); owners and writers are
  // those of the security descriptors (win32_access.h).
  FileFacts board_facts() override;
  FileFacts look_beside(const std::string& name, const Beside& beside) override;
  Handle open_beside(const std::string& name, const Beside& beside, Opening how, const std::string& model) override;
  // Asked as probe asks a file's rights and a new file's directory.
  void probe_beside(const std::string& name, const Beside& beside, Opening how) override;
  // By the handle of the very file checked (SetFileInformationByHandle), so that the name cannot
  // come to stand for another file in between.
  bool rename_beside(const std::string& name, const Beside& from, const Beside& to, const FileId& expected) override;
  // The same: the file checked is the file deleted. The run's own readers of it let go of it
  // first (their reads answer the end from then on), since Windows deletes a file that is still
  // open only once it is closed.
  void remove_beside(const std::string& name, const Beside& beside, const FileId& expected, Removal removal) override;
  // The bytes free to this user on the volume of the working file's directory
  // (GetDiskFreeSpaceExW) and its clusters' size; entries without limit, of which the system
  // tells none.
  std::optional<Room> room_beside(const std::string& name, const Beside& beside) override;
  void sync_beside(const std::string& name, const Beside& beside) override;
  FileFacts look_place(const std::string& place) override;
  Handle open_place(const std::string& place) override;
  void remove_place(const std::string& place, const FileId& expected) override;
  FileFacts facts(Handle handle) override;
  bool may_write_it(Handle file, const std::string& owner) override;
  // LockFileEx, exclusive, on the whole file. Once it is held, a second handle on the file that
  // shares no deleting marks it held (see lock_holder).
  bool try_lock(Handle handle) override;
  // Windows cannot ask whether a byte-range lock is held without taking one: what is asked is
  // whether the file bears the mark of a run that holds its lock, a handle that shares no
  // deleting, which refuses a handle that asks to delete the file (a sharing violation) and
  // nothing else. The holder is not told. A lock held by a program that leaves no such mark (a
  // run on Linux sharing the board, under Wine) is not seen.
  std::optional<LockHolder> lock_holder(const std::string& name, const Beside& beside) override;
  // A second handle on the report that shares no writing: refused (a sharing violation) while a
  // writer has the report open, and once had, no program can open it for writing.
  bool hold_report(Handle held) override;
  // Windows keeps writers out by the share modes: nothing is left to a lease.
  bool held_without_leases() override { return false; }
  // While held no writer could open the report: nothing it wrote is left to keep.
  void let_go_report(Handle held, std::uint64_t read_to, const std::string& name, const Beside& keep_as) override;
  bool grants_no_leases(const std::string& /*name*/) override { return false; }
  bool stop_requested() override;
  bool pause(std::chrono::microseconds time) override;
  std::chrono::milliseconds wait_bound(Wait wait) override;
  void wait_begins(Wait wait) override;
  Date date() override;
  void console_out(std::uint8_t byte) override;
  void clear_screen() override;
  void screen_out(std::uint8_t byte) override;
  int screen_columns() override;
  Handle open_printer() override;
  // The spooler's document name: the program, the date and a mark of this run's own.
  std::string print_job() override;
  // This user's documents of that name that the spooler holds still spooling (their run ended
  // before it finished them) are deleted, on every printer the machine knows.
  void cancel_print_job(const std::string& job) override;
  void ignore_interrupts() override;
  void restore_interrupts() override;
  void wait_key() override;
  void error_line(std::string_view text) override;
  PrinterLook look_printer() override;
  // The spooler's queues are not asked whether they are paused: none is named.
  std::string stopped_queue() override { return {}; }

 private:
  struct OpenHandle {
    void* handle = nullptr;  // the Win32 HANDLE
    bool regular = false;
    bool console = false;
    bool written = false;
    bool beside_writer = false;  // a reader of a file that this run writes through another handle
    bool durable = true;         // flushed once written, as it is closed (not: a mark that may be lost)
    bool locked = false;         // try_lock holds the whole file
    void* mark = nullptr;        // the handle that marks the lock held (try_lock)
    void* hold = nullptr;        // the handle that keeps writers out of the report (hold_report)
    std::unique_ptr<Printer> printer;
    // A regular file opened for reading only is read ahead; one opened for writing is written
    // behind.
    std::optional<Win32ReadAhead> ahead;
    std::optional<Win32WriteBehind> behind;
    std::string path;  // its name, for the account of a failure on it
  };
  // A write request that is not gathered behind, made to the file itself; 0 bytes cut it there.
  std::size_t write_file(OpenHandle& h, const std::uint8_t* bytes, std::size_t count);
  // Standard input, output or error (STD_INPUT_HANDLE, ...): the options' or the process's.
  void* standard(unsigned long which) const;
  // The one way a failed call on a name becomes the services' failure (win32_errors.h): a missing
  // file whose directory is missing too is the path not found; on_create: the request makes it.
  [[noreturn]] void fail(const char* call, unsigned long error, const std::wstring& path, bool on_create = false);
  // Access denied for a reason of the services' own (a working file that is not QUARN's own),
  // naming the file.
  [[noreturn]] void deny(const char* call, const char* reason, const std::wstring& path);
  // A device that is not there (the open of `path` failed with `error`): the critical failure.
  [[noreturn]] void no_device(const std::wstring& path, unsigned long error);
  // A file of the read-only attribute at path, refused for writing as Windows refuses it
  // (CreateFileW, access denied), before it is opened.
  void refuse_if_read_only(const std::wstring& path, bool on_create = false);
  // Access denied, as CreateFileW refuses it, where the security of the file open on h (at path)
  // would not grant this user `rights`; h is closed then.
  void refuse_unless_granted(void* h, const std::wstring& path, unsigned long rights, bool on_create = false);
  // Access denied, as CreateFileW refuses it, where the directory of path would not let this
  // user add path to it.
  void refuse_unless_addable(const std::wstring& path, bool on_create);
  // CreateFileW asked again while another program has the file open in a way that the share
  // mode asked for does not allow, until it lets go, `wait` has passed or a stop is asked for;
  // `what` is told as the wait begins. flags: CreateFileW's.
  void* open_when_shared(const std::wstring& path, unsigned long want, unsigned long share, unsigned long flags,
                         std::chrono::milliseconds wait, Wait what);
  // Whether this run itself has the file open (writing: for writing).
  bool held_here(const std::wstring& path, bool writing);
  // Makes the named file's directory entry durable: the file is flushed (through this run's own
  // handle when it has it open), which on a logging file system (NTFS, ReFS) writes the log out
  // to the file's last change, its entry's creation or rename included; then its directory,
  // where the file system takes a flush of a directory handle, which also covers an entry that
  // was deleted. Where it does not (FAT), nothing more can be asked. Answers the error of a
  // flush that the disk failed, else 0.
  unsigned long flush_entry(const std::wstring& path);
  // What is at a host path now, as look answers.
  Look look_at(const std::wstring& path);
  // Where a working file lies (board_services.h): its host path; empty for a device.
  std::wstring place_of(const std::string& name, const Beside& beside);
  // What is at a working file's place, or at a place a journal keeps, the entry itself.
  FileFacts look_at_place(const std::wstring& place);
  // The place opened for reading as it is (a directory too), never through a reparse point;
  // file: only a regular file. Refusals as open_beside's.
  Handle open_at_place(const std::wstring& place, bool file);
  // The entry at the place deleted while it is still the file `expected` (see remove_beside);
  // file: only a regular file.
  void remove_at_place(const std::wstring& place, const FileId& expected, bool file, Removal removal);
  // The handle opened at place (a reparse point itself, or what Wine followed) closed and refused
  // as access denied where it is a link, or, for a file (file: what is opened to be written, or
  // a killed run's report), anything but a regular file.
  void refuse_unless_entry(void* h, const std::wstring& place, bool file);
  // The run's own handles on the file open on h that only read it, let go of (their reads
  // answer the end from now on).
  void let_go_readers_of(void* h);
  // A canonical name as Windows takes it.
  static std::wstring wide(const std::string& name);
  // The system's name for the device that a canonical name stands for (\\.\LPT1; the console's
  // input or output for CON), opened for `access`.
  static std::wstring device_path(const std::string& name, Access access);

  Win32Options options_;
  HandleTable<OpenHandle> handles_;
  std::uint8_t extended_error_ = refusal::access_denied;
  std::vector<std::string> found_;
  std::size_t found_next_ = 0;
  void* board_ = nullptr;    // the board directory, as the run found it at its start
  std::wstring board_path_;  // its path then
  ConsoleEvents events_;     // the console's control events: the stop, Ctrl-C and Ctrl-Break
  std::string job_title_;    // the print job's, once asked
};

}  // namespace quarn::platform::win32
