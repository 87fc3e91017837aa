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
#include "platform/win32/win32_read_ahead.h"
#include "platform/win32/win32_write_behind.h"

namespace quarn::platform::win32 {

struct Win32Options {
  std::chrono::milliseconds board_wait{60000};   // how long a run waits for another to end
  std::chrono::milliseconds writer_wait{10000};  // how long a reader waits for a file's writer
  bool spooler = true;                           // whether the default printer is asked first
  std::wstring lpt1 = L"\\\\.\\LPT1";            // the printer device without a default printer
  void* input = nullptr;                         // standard input's HANDLE, for the key wait; nullptr: the process's
  void* output = nullptr;                        // standard output's HANDLE; nullptr: the process's
  void* error = nullptr;                         // standard error's HANDLE; nullptr: the process's
  WaitWatcher waiting;                           // told as a wait for another program begins (the tests act then)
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
  // A reader that a writer keeps out waits up to the writer wait. A file to be read and written
  // (appended to) that another program has open waits up to the board's wait, told as
  // Wait::file: another run appending to an archive that several boards share. A working file
  // is nobody's to open by a name of its own (its 8.3 alias): refused, access denied.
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
  void lock_board() override;
  void release_board() override;
  // The pending report's private name and the journal are beside their files (working_names.h),
  // trusted only as regular files of one name that are this user's own (its owner this user, and
  // nobody else but the system's accounts allowed to write them) and opened as what they are,
  // never through a reparse point.
  Handle open_report(const std::string& name, const std::string& left) override;
  Look look_beside(const std::string& name, const std::string& suffix) override;
  // Windows keeps writers out by the share modes the report is opened with: nothing is left to
  // a lease there.
  bool taken_without_leases() override { return false; }
  bool grants_no_leases(const std::string& /*name*/) override { return false; }
  void take_report(Handle reader, const std::string& name) override;
  std::string taken_report_place() override;
  bool still_there(const std::string& place, const FileId& id) override;
  void drop_report() override;
  void return_report() override;
  // The whole file locked (LockFileEx, exclusive). A file appended to is open for one handle
  // only (it shares nothing): another run that appends to it meets a sharing violation already
  // as it opens it, and waits there (see open); the lock is what a file system that does not
  // keep share modes for every opener still keeps.
  void lock_file(Handle handle) override;
  std::size_t keep_journal(const std::string& name, const std::string& bytes) override;
  std::optional<std::string> read_journal(const std::string& name) override;
  void drop_journal(const std::string& name) override;
  std::optional<LeftFile> read_left_file(const std::string& name) override;
  bool stop_requested() override;
  bool board_kept() override;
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

  class Printer;  // the spooler's job or the LPT1 device

 private:
  struct OpenHandle {
    void* handle = nullptr;  // the Win32 HANDLE
    bool regular = false;
    bool console = false;
    bool written = false;
    bool locked = false;  // lock_file holds the whole file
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
  // The journal's path beside the file of a canonical name; a device: Refusal access_denied,
  // naming the request.
  std::wstring journal_of(const std::string& name, const char* request);
  // The taken report's private name opened for reading; nullptr when nothing has the name.
  void* open_taken(const std::wstring& path);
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
  // A canonical name as Windows takes it.
  static std::wstring wide(const std::string& name);

  Win32Options options_;
  HandleTable<OpenHandle> handles_;
  std::uint8_t extended_error_ = refusal::access_denied;
  std::vector<std::string> found_;
  std::size_t found_next_ = 0;
  void* board_ = nullptr;  // the directory handle that keeps the board for this run
  ConsoleEvents events_;   // the console's control events: the stop, Ctrl-C and Ctrl-Break
  std::string job_title_;  // the print job's, once asked
  // The taken report.
  std::wstring report_name_;
  std::wstring report_private_;
  Handle report_reader_ = -1;
};

}  // namespace quarn::platform::win32
