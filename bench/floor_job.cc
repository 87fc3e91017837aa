// floor-job [ARCHIVE]: the least a crash-safe run of the job can cost, for scripts/bench-job to
// measure QUARN against. It runs in the current directory, as quarn does, with the same print
// library, and does only what a run that survives a crash at any point cannot do without: the
// pending report taken by a rename; a journal beside the archive (the archive's size before the
// run) written once and synced before the archive is touched; one raw print job to the default
// destination, as `lp -o raw` sends one: the heading, then the report, read once a megabyte at a
// time, each piece written onto the archive's end and sent on to the job in pieces of 64 KB, so
// that the print scheduler takes the document in while the run goes on (the kernel's own copy
// into the archive and then a second read for the job cost more, in CPU as in wall time, the
// scheduler waiting for the whole copy); the archive synced; the log's entry appended (not
// synced: an entry lost loses no registrant); the taken report and the journal deleted, and the
// directory synced once, so that the run is over on the disk when it exits.
//
// What it leaves out is all that QUARN is besides: the DOS rules (lines, the end-of-file mark,
// record lengths, the error numbers and the log's words for them), the channels, and the checks
// (the board's and the archive's locks, a killed run's journal found and acted on, whose files
// these are, the room on the disk, the print queue's state); nothing here ever reads a journal.
// It counts on a file system that keeps metadata changes in the order they were made, as ext4's
// journal does: the taken report's name and the journal's reach the disk with the journal's
// sync, and the report's delete before the journal's. Where that is not so, each of those two
// places needs a directory sync of its own as well.
//
// Any failure is a line on stderr and exit status 1: it is a benchmark's tool, not the product.
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char kReport[] = "quarnu.rep";
constexpr char kTaken[] = "quarnu.rep.taken";
constexpr char kLog[] = "process.log";
constexpr std::size_t kPiece = std::size_t{1} << 20;        // read, and written to the archive
constexpr std::size_t kSendPiece = std::size_t{64} * 1024;  // handed to the print library

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor-job: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void fail_printing(const std::string& what) {
  std::fprintf(stderr, "floor-job: %s: %s\n", what.c_str(), cupsLastErrorString());
  std::exit(1);
}

void write_all(int fd, const char* bytes, std::size_t size, const std::string& name) {
  ssize_t n = write(fd, bytes, size);
  if (n >= 0 && static_cast<std::size_t>(n) != size) errno = ENOSPC;  // a short write: the disk is full
  if (n < 0 || static_cast<std::size_t>(n) != size) fail("write " + name);
}

void write_all(int fd, const std::string& bytes, const std::string& name) {
  write_all(fd, bytes.data(), bytes.size(), name);
}

void send(const char* bytes, std::size_t size) {
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes, size) != HTTP_STATUS_CONTINUE) {
    fail_printing("cupsWriteRequestData");
  }
}

std::string today() {  // MM-DD-YYYY
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string archive = argc > 1 ? argv[1] : "newuser.rep";
  const std::string journal = archive + ".journal";
  const std::string date = today();
  // Where the job goes, as lp finds it (LPDEST, PRINTER, lpoptions, the scheduler's default):
  // known before anything is touched.
  const char* destination = cupsGetDefault();
  if (destination == nullptr) {
    std::fprintf(stderr, "floor-job: no default destination\n");
    return 1;
  }

  // The report taken: a writer that opens the pending report from now on makes a new one.
  if (rename(kReport, kTaken) != 0) fail(std::string("rename ") + kReport);
  int report = open(kTaken, O_RDONLY | O_CLOEXEC);
  if (report < 0) fail(std::string("open ") + kTaken);
  int out = open(archive.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  struct stat before {};
  if (out < 0 || fstat(out, &before) != 0) fail("open " + archive);

  // What puts the archive back as this run found it, on the disk before the archive is touched.
  int journal_fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (journal_fd < 0) fail("open " + journal);
  write_all(journal_fd, archive + " " + std::to_string(before.st_size) + "\n", journal);
  if (fsync(journal_fd) != 0 || close(journal_fd) != 0) fail("fsync " + journal);

  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, destination, kReport, 0, nullptr);
  if (job == 0) fail_printing("cupsCreateJob");
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, destination, job, kReport, CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    fail_printing("cupsStartDocument");
  }
  const std::string heading = "\r\nNew Registrants for " + date + "\r\n" + std::string(30, '=') + "\r\n";
  send(heading.data(), heading.size());
  std::vector<char> piece(kPiece);
  for (;;) {
    ssize_t n = read(report, piece.data(), piece.size());
    if (n < 0) fail(std::string("read ") + kTaken);
    if (n == 0) break;
    auto size = static_cast<std::size_t>(n);
    write_all(out, piece.data(), size, archive);
    for (std::size_t sent = 0; sent < size; sent += kSendPiece) {
      send(piece.data() + sent, std::min(kSendPiece, size - sent));
    }
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, destination) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    fail_printing("cupsFinishDocument");
  }
  // The lines in the archive on the disk before the report goes.
  if (fsync(out) != 0 || close(out) != 0) fail("fsync " + archive);
  close(report);

  const std::string entry = "New User Registrants for " + date + " were processed.";
  int log = open(kLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) fail(std::string("open ") + kLog);
  write_all(log, "\r\n" + entry + "\r\n" + std::string(entry.size(), '=') + "\r\n", kLog);
  if (close(log) != 0) fail(std::string("close ") + kLog);

  // The report first: a journal left without its report says that the archive is whole.
  if (unlink(kTaken) != 0) fail(std::string("unlink ") + kTaken);
  if (unlink(journal.c_str()) != 0) fail("unlink " + journal);
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) fail("fsync .");
  close(directory);
  return 0;
}
