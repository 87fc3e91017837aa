// rand_s, the system's own random numbers, for the job's mark.
#define _CRT_RAND_S
#include "platform/win32/win32_printer.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/failure_account.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

namespace {

// Bytes gathered before a call to WritePrinter: the 4096th sets off hand_on, and a shorter rest
// waits for finish.
constexpr std::size_t kGather = 4096;

// A write that the printer did not take: the system's error where the call failed, else a count
// that stopped short.
HostAccount write_account(const char* call, BOOL written, const std::string& printer) {
  if (!written) return error_account(call, GetLastError(), printer);
  return HostAccount{call, 0, printer, "the printer took nothing"};
}

// Owns a spooler handle on which a document and a page are already open. Bytes reach the spooler
// in blocks, so a write_byte that returns may only have stored its byte, and a failure can surface
// at a later byte or in finish.
class SpoolerJob final : public Printer {
 public:
  SpoolerJob(HANDLE printer, std::string name) : printer_(printer), name_(std::move(name)) { bytes_.reserve(kGather); }
  ~SpoolerJob() override { finish(); }
  void write_byte(std::uint8_t byte) override {
    bytes_.push_back(byte);
    if (bytes_.size() >= kGather) hand_on();
  }
  bool remote() const override { return true; }
  std::optional<HostAccount> finish() noexcept override {
    // A null handle marks the job as already ended, so the destructor's call after an explicit
    // finish does nothing.
    if (printer_ == nullptr) return std::nullopt;
    std::optional<HostAccount> short_of_whole;
    // hand_on throws, but finish is noexcept and also runs from the destructor, so each failure
    // has to end here as an account.
    try {
      hand_on();
    } catch (const CriticalFailure& c) {
      short_of_whole = c.account();
    } catch (...) {
      short_of_whole = HostAccount{"WritePrinter", 0, name_, "the printer did not take the rest of the job"};
    }
    // Page before document, the reverse of how open_spooler began them. Once an account is set the
    // remaining steps are skipped, so the first failure is the one reported.
    if (!short_of_whole && !EndPagePrinter(printer_))
      short_of_whole = error_account("EndPagePrinter", GetLastError(), name_);
    if (!short_of_whole && !EndDocPrinter(printer_))
      short_of_whole = error_account("EndDocPrinter", GetLastError(), name_);
    // A document that did not reach its end is deleted rather than printed as a part.
    if (short_of_whole) AbortPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
    return short_of_whole;
  }

 private:
  // Sends all of bytes_ or throws; either way bytes_ is empty afterwards.
  void hand_on() {
    std::size_t at = 0;
    while (at < bytes_.size()) {
      DWORD done = 0;
      BOOL written = WritePrinter(printer_, bytes_.data() + at, static_cast<DWORD>(bytes_.size() - at), &done);
      // A call may succeed and take only part: of 4096 bytes with 1000 taken, the next round
      // offers 3096 from offset 1000. Success with nothing taken counts as failure, since the loop
      // would otherwise never advance.
      if (!written || done == 0) {
        HostAccount account = write_account("WritePrinter", written, name_);
        // Dropped before the throw, so that a later hand_on does not offer the same bytes again.
        bytes_.clear();
        throw CriticalFailure(critical::write_fault, false, account);
      }
      at += done;
    }
    bytes_.clear();
  }

  HANDLE printer_;
  std::string name_;  // for a failure's account
  std::vector<std::uint8_t> bytes_;
};

// Owns a device handle and writes without gathering, so a failure is thrown for the very byte that
// met it and finish has nothing left to send.
class Lpt1Device final : public Printer {
 public:
  Lpt1Device(HANDLE device, std::string name) : device_(device), name_(std::move(name)) {}
  ~Lpt1Device() override { finish(); }
  void write_byte(std::uint8_t byte) override {
    DWORD done = 0;
    BOOL written = WriteFile(device_, &byte, 1, &done, nullptr);
    if (!written || done != 1) {
      throw CriticalFailure(critical::write_fault, false, write_account("WriteFile", written, name_));
    }
  }
  bool remote() const override { return false; }
  std::optional<HostAccount> finish() noexcept override {
    // INVALID_HANDLE_VALUE, not null, marks the closed state here, because that is what
    // CreateFileW gives for no handle.
    if (device_ == INVALID_HANDLE_VALUE) return std::nullopt;
    CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
    return std::nullopt;  // every byte was written by itself
  }

 private:
  HANDLE device_;
  std::string name_;  // for a failure's account
};

}  // namespace

// Returns null only when no default printer can be named; once there is a name, each failure goes
// through refused, and the code after it counts on not being reached.
std::unique_ptr<Printer> open_spooler(const std::string& title) {
  wchar_t name[512];
  // The size is counted in characters, not bytes: 512 here.
  DWORD size = sizeof name / sizeof name[0];
  if (!GetDefaultPrinterW(name, &size)) return nullptr;
  HANDLE printer = nullptr;
  const std::string printer_name = "the printer " + narrow(name);
  auto refused = [&](const char* call) {
    refuse_as(refusal::access_denied, error_account(call, GetLastError(), printer_name));
  };
  if (!OpenPrinterW(name, &printer, nullptr)) refused("OpenPrinterW");
  // Widened character by character, as cancel_unfinished_jobs does with its own argument, so the
  // same title compares equal there.
  std::wstring doc(title.begin(), title.end());
  // A named string because DOC_INFO_1W takes pointers to writable text; RAW has the bytes passed
  // on as they are.
  std::wstring raw = L"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, raw.data()};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
    // refused reads GetLastError, which the clean-up calls may overwrite, so the code is kept and
    // put back.
    DWORD error = GetLastError();
    ClosePrinter(printer);
    SetLastError(error);
    refused("StartDocPrinterW");
  }
  if (!StartPagePrinter(printer)) {
    DWORD error = GetLastError();
    EndDocPrinter(printer);
    ClosePrinter(printer);
    SetLastError(error);
    refused("StartPagePrinterW");
  }
  // From here the job owns the handle, and its finish ends the page and the document.
  return std::make_unique<SpoolerJob>(printer, printer_name);
}

std::unique_ptr<Printer> open_lpt1(const std::wstring& device_name) {
  // Share mode 0: no other open of the device for reading or writing succeeds while this handle
  // lives.
  HANDLE device =
      CreateFileW(device_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    HostAccount account = error_account("CreateFileW", GetLastError(), narrow(device_name));
    account.reason = "no default printer, and " + account.reason;
    refuse_as(refusal::access_denied, account);
  }
  return std::make_unique<Lpt1Device>(device, narrow(device_name));
}

// No value means no default printer; a printer that has a name but cannot be opened comes back not
// ready, with the reason in why. No document is started.
std::optional<PrinterLook> look_spooler() {
  wchar_t name[512];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetDefaultPrinterW(name, &size)) return std::nullopt;
  PrinterLook look{"the printer " + narrow(name), false, ""};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name, &printer, nullptr)) {
    look.why = error_words(GetLastError());
    return look;
  }
  // The printer's status as the spooler keeps it: a printer held or being deleted takes no job.
  DWORD needed = 0;
  // Called without a buffer only to learn the size; its failure is expected.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed > 0 ? needed : 1);
  // A printer that opens counts as ready unless its status says otherwise, even where the status
  // cannot be read.
  look.ready = true;
  if (needed > 0 && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
    const auto* details = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    if ((details->Status & PRINTER_STATUS_PENDING_DELETION) != 0) {
      look.ready = false;
      look.why = "it is being deleted";
    }
  }
  ClosePrinter(printer);
  return look;
}

PrinterLook look_lpt1(const std::wstring& device_name) {
  // Opened for no access at all: whether it is there, with nothing read or written.
  PrinterLook look{narrow(device_name), false, ""};
  HANDLE device = CreateFileW(device_name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    look.why = "no default printer, and " + error_words(GetLastError());
    return look;
  }
  CloseHandle(device);
  look.ready = true;
  return look;
}

std::string job_name(const Date& date) {
  unsigned int high = 0, low = 0;
  std::uint64_t mark = 0;
  // rand_s returns 0 on success. With high 1 and low 2 the mark prints as 0000000100000002.
  if (rand_s(&high) == 0 && rand_s(&low) == 0) {
    mark = (static_cast<std::uint64_t>(high) << 32) | low;
  } else {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The process id goes into the high bits, so that two processes reading the same count still
    // tend to differ.
    mark = static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40);
  }
  char text[64];
  std::snprintf(text, sizeof text, "QUARN %02d-%02d-%04d %016llx", date.month, date.day, date.year,
                static_cast<unsigned long long>(mark));
  return text;
}

namespace {

// What an enumeration of the spooler's answers, asked for the size it needs first.
template <class Ask>
std::vector<std::uint8_t> enumerated(Ask ask, DWORD& count) {
  DWORD needed = 0;
  count = 0;
  ask(nullptr, 0, &needed, &count);
  std::vector<std::uint8_t> out(needed);
  // The list may grow between the two calls and the second then fails; a count of 0 keeps the
  // callers' loops off the empty buffer. The entries' text pointers lead into this buffer, so the
  // caller must keep the vector while reading them.
  if (needed == 0 || !ask(out.data(), needed, &needed, &count)) {
    count = 0;
    out.clear();
  }
  return out;
}

// Compares without regard to case; a job may carry no document or user name, and null matches
// nothing.
bool same_text(const wchar_t* a, const std::wstring& b) {
  return a != nullptr && CompareStringOrdinal(a, -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// Best effort: printers that cannot be opened are passed over, and no failure reaches the caller.
void cancel_unfinished_jobs(const std::string& job) noexcept {
  try {
    std::wstring document(job.begin(), job.end());
    wchar_t user[257];
    DWORD user_size = sizeof user / sizeof user[0];
    if (!GetUserNameW(user, &user_size)) return;
    const std::wstring me = user;
    // Every printer the machine knows: the default may have changed since the run that made it.
    DWORD printers = 0;
    std::vector<std::uint8_t> listed = enumerated(
        [](LPBYTE into, DWORD size, DWORD* needed, DWORD* count) {
          return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, into, size, needed, count);
        },
        printers);
    // The entry type must match the level asked for, 4 here and 1 for the jobs below.
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(listed.data());
    for (DWORD p = 0; p < printers; ++p) {
      HANDLE printer = nullptr;
      PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
      if (!OpenPrinterW(info[p].pPrinterName, &printer, &use)) continue;
      DWORD jobs = 0;
      std::vector<std::uint8_t> held =
          enumerated([&](LPBYTE into, DWORD size, DWORD* needed,
                         DWORD* count) { return EnumJobsW(printer, 0, 0xFFFF, 1, into, size, needed, count); },
                     jobs);
      const auto* each = reinterpret_cast<const JOB_INFO_1W*>(held.data());
      // Any of these bits rules a job out even if it still shows as spooling, such as one already
      // being deleted.
      constexpr DWORD kDone = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETING | JOB_STATUS_DELETED;
      for (DWORD j = 0; j < jobs; ++j) {
        // Still spooling: its document was never finished.
        bool unfinished = (each[j].Status & JOB_STATUS_SPOOLING) != 0 && (each[j].Status & kDone) == 0;
        // Name and user must both match, so other users' jobs and other documents stay. The list
        // is a copy, so deleting a job does not shift the entries still to be read.
        if (unfinished && same_text(each[j].pDocument, document) && same_text(each[j].pUserName, me)) {
          SetJobW(printer, each[j].JobId, 0, nullptr, JOB_CONTROL_DELETE);
        }
      }
      ClosePrinter(printer);
    }
  } catch (...) {
  }
}

}  // namespace quarn::platform::win32
