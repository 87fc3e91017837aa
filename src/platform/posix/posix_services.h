// The services over POSIX. One drive, C:, whose root is "/"; the current directory is the
// working directory given at construction (the process's own by default), so that several
// services objects can stand in different directories of one process.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/handle_table.h"
#include "platform/posix/board_open.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/ignored_signals.h"
#include "platform/posix/journal_stream.h"
#include "platform/posix/printer_port.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/report_hold.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/write_behind.h"
#include "platform/services.h"
#include "platform/waits.h"

namespace quarn::platform {

struct PosixOptions {
  std::string directory;  // empty: the process's working directory
  int board = -1;         // a handle on it, taken at the run's start, which the services keep
  int input_fd = 0;       // standard input, for the key wait
  int output_fd = 1;      // standard output
  int error_fd = 2;       // standard error, for the diagnostic lines
  // The system journal's stream, "device:inode", as JOURNAL_STREAM names it.
  std::string journal_stream = journal_stream_named();
  std::string terminal = "/dev/tty";                    // the controlling terminal (CON, clearing); "" none
  std::string parallel_port = "/dev/lp0";               // the printer route when no print queue is set up
  bool print_scheduler = true;                          // whether the print scheduler's queues are asked
  std::chrono::milliseconds board_wait = kBoardWait;    // how long a run waits for another to end
  std::chrono::milliseconds writer_wait = kWriterWait;  // how long it waits for writers to close the report
  bool leases = true;   // false: as where no lease is granted (a report of another owner)
  WaitWatcher waiting;  // told as each of those waits begins (the tests act at that moment)
};

class PosixServices final : public Services {
 public:
  explicit PosixServices(PosixOptions options = {});
  ~PosixServices() override;
  PosixServices(const PosixServices&) = delete;
  PosixServices& operator=(const PosixServices&) = delete;

  Version version() override;
  int current_drive() override;
  bool drive_valid(int drive) override;
  std::string current_directory(int drive) override;
  Handle open(const std::string& name, Access access) override;
  Handle create(const std::string& name) override;
  std::size_t read(Handle handle, std::uint8_t* into, std::size_t count) override;
  const std::uint8_t* read_in_place(Handle handle, std::uint8_t* into, std::size_t count, std::size_t& got) override;
  std::size_t write(Handle handle, const std::uint8_t* bytes, std::size_t count) override {
    // The printer takes a request per byte: its handle is known without a look-up, and the
    // byte usually costs a store.
    if (handle == printer_handle_ && count == 1) {
      printer_->write_byte(*bytes);
      return 1;
    }
    return write_handle(handle, bytes, count);
  }
  void write_each(Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done) override {
    // A run of the printer's one-byte requests: one copy into its window where they fit.
    if (handle == printer_handle_) {
      printer_->write_bytes(bytes, n, done);
      return;
    }
    Services::write_each(handle, bytes, n, done);
  }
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
  std::string host_name(const std::string& name) override;
  Look look(const std::string& name) override;
  void probe(const std::string& name, Access access) override;
  void probe_create(const std::string& name) override;
  FileId file_id(Handle handle) override;
  std::uint64_t position(Handle handle) override;
  FileFacts board_facts() override;
  FileFacts look_beside(const std::string& name, const Beside& beside) override;
  Handle open_beside(const std::string& name, const Beside& beside, Opening how, const std::string& model) override;
  void probe_beside(const std::string& name, const Beside& beside, Opening how) override;
  bool rename_beside(const std::string& name, const Beside& from, const Beside& to, const FileId& expected) override;
  void remove_beside(const std::string& name, const Beside& beside, const FileId& expected, Removal removal) override;
  void sync_beside(const std::string& name, const Beside& beside) override;
  std::optional<Room> room_beside(const std::string& name, const Beside& beside) override;
  FileFacts look_place(const std::string& place) override;
  Handle open_place(const std::string& place) override;
  void remove_place(const std::string& place, const FileId& expected) override;
  FileFacts facts(Handle handle) override;
  bool may_write_it(Handle file, const std::string& owner) override;
  bool try_lock(Handle handle) override;
  std::optional<LockHolder> lock_holder(const std::string& name, const Beside& beside) override;
  bool hold_report(Handle held) override;
  bool held_without_leases() override { return report_hold_.without_leases(); }
  void let_go_report(Handle held, std::uint64_t read_to, const std::string& name, const Beside& keep_as) override;
  bool grants_no_leases(const std::string& name) override;
  bool stop_requested() override { return stop_.requested(); }
  bool pause(std::chrono::microseconds time) override { return stop_.pause(time); }
  std::chrono::milliseconds wait_bound(Wait wait) override;
  void wait_begins(Wait wait) override;
  Date date() override;
  void console_out(std::uint8_t byte) override;
  void clear_screen() override;
  void screen_out(std::uint8_t byte) override;
  int screen_columns() override;
  Handle open_printer() override;
  std::string print_job() override;
  void cancel_print_job(const std::string& job) override;
  void ignore_interrupts() override;
  void restore_interrupts() override;
  void wait_key() override;
  void error_line(std::string_view text) override;
  PrinterLook look_printer() override;
  std::string stopped_queue() override { return stopped_queue_; }

  // The host path that a canonical name stands for (also used by the tests).
  std::string host_path(const std::string& canonical);

 private:
  struct OpenHandle {
    int fd = -1;
    bool regular = false;
    bool device = false;
    bool console = false;
    bool written = false;
    std::unique_ptr<PrinterPort> printer;
    // A regular file opened for reading only is read ahead.
    std::optional<ReadAhead> ahead;
    // A regular file opened for writing gathers its write requests.
    std::optional<WriteBehind> behind;
    bool durable = true;      // made durable when it was written and is closed (not: a mark that may be lost)
    dev_t device_number = 0;  // which file it is
    ino_t inode = 0;
    std::string canonical;  // the name it was opened by
    std::string path;       // its host path, for the account of a failure on it
  };
  // The host path of a canonical name; CON is the controlling terminal of the options.
  HostName resolve(const std::string& canonical);
  // The same, refused as `call` where the name cannot be reached (HostName::reachable).
  HostName reach(const std::string& canonical, const char* call);
  void refuse_unless_reachable(const char* call, const HostName& name);
  Look look_at(const HostName& name);
  // Opens a file of the board (not a device) as open does.
  Handle open_file(const HostName& name, const std::string& canonical, Access access);
  // What open refuses of a name looked up (a directory, a read-only file for writing, a link not
  // followed), and a device that is not there.
  void refuse_unless_openable(const FoundName& found, const HostName& name, Access access);
  [[noreturn]] void device_not_there(const HostName& name, int error);
  // The record of a file of the board open on fd: what it is, and the names it goes by.
  OpenHandle file_handle(int fd, const struct stat& st, const std::string& canonical, const HostName& name);
  // Where a working file lies (board_services.h), and what is there.
  HostName place_of(const std::string& name, const Beside& beside);
  FileFacts look_at_place(const HostName& place);
  std::size_t write_handle(Handle handle, const std::uint8_t* bytes, std::size_t count);
  std::size_t write_file(OpenHandle& h, const std::uint8_t* bytes, std::size_t count);
  void close_handle(Handle handle, OpenHandle& open);
  // Makes what was written through the handle durable (the background sync stopped, the room set
  // aside given back, the file synced); answers the errno of a failure, else 0. Then the failure
  // answered as a close or a commit answers it.
  static int make_durable(OpenHandle& h) noexcept;
  void answer_durability(const OpenHandle& h, int failure, const char* call);
  // A byte of standard output that goes to the system journal: each line ends in LF alone. A CR
  // ends its line, and an LF right after it is part of that end; screen: the screen's line end,
  // a CR or an LF, each of which ends a line.
  void journal_out(std::uint8_t byte, bool screen);
  // A read sees what was written through another handle on the same file.
  void settle_for_read(OpenHandle& h);
  // The one way a failed host call becomes the services' failure (errno_mapping.h). fail: a
  // critical failure where the errno stands for one (is_write: a write request; device: on a
  // character device), else as refuse. refuse: the refusal code for the errno (for a name: a
  // missing file told from a missing directory on its way; on_create: the request made a file),
  // its extended answer kept, the call, the errno and the host path in the Refusal. deny: access
  // denied, and its extended answer, for a reason of the services' own (a read-only file, a
  // directory); error: the errno that showed it, where one did.
  [[noreturn]] void fail(const char* call, int error, bool is_write, bool device, const HostName* name = nullptr,
                         bool on_create = false);
  [[noreturn]] void refuse(const char* call, int error, const HostName* name = nullptr, bool on_create = false);
  [[noreturn]] void deny(const char* call, const char* reason, const HostName* name = nullptr, int error = 0);
  std::string path_text(const HostName* name);

  PosixOptions options_;
  // The screen: whether it is a terminal, and its width, asked again for each line (0: to ask).
  bool screen_terminal_ = false;
  int screen_columns_ = 0;
  // Whether standard output is the system journal's stream, and whether its last byte was a CR
  // that ended a line there.
  bool output_journal_ = false;
  bool journal_after_cr_ = false;
  HostPaths paths_;
  HandleTable<OpenHandle> handles_;
  std::string job_title_;  // the print job's, once asked
  Handle printer_handle_ = -1;
  PrinterPort* printer_ = nullptr;
  std::string stopped_queue_;  // as the printer's port left it when it was closed
  std::uint8_t extended_error_ = refusal::access_denied;
  std::vector<std::string> found_;
  std::size_t found_next_ = 0;
  // A full disk and a closed reader are answers to a write, not reasons to end the process; a
  // writer who opens the report while the run has its lease is asked about (SIGIO would end it).
  // Given back only after the taken report has been let go, as the members go.
  IgnoredSignals write_signals_{SIGPIPE, SIGXFSZ, SIGIO};
  std::optional<IgnoredSignals> interrupts_;  // Ctrl-C and Ctrl-\, while ignore_interrupts holds
  StopSignals stop_;
  ReportHold report_hold_{stop_};
};

}  // namespace quarn::platform
