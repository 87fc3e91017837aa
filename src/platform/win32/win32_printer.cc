#include "platform/win32/win32_printer.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

namespace {

constexpr std::size_t kGather = 4096;

class SpoolerJob final : public Win32Services::Printer {
 public:
  explicit SpoolerJob(HANDLE printer) : printer_(printer) { bytes_.reserve(kGather); }
  ~SpoolerJob() override { finish(); }
  void write_byte(std::uint8_t byte) override {
    bytes_.push_back(byte);
    if (bytes_.size() >= kGather) hand_on();
  }
  bool remote() const override { return true; }
  void finish() noexcept override {
    if (printer_ == nullptr) return;
    try {
      hand_on();
    } catch (...) {
    }
    EndPagePrinter(printer_);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
  }

 private:
  void hand_on() {
    std::size_t at = 0;
    while (at < bytes_.size()) {
      DWORD done = 0;
      if (!WritePrinter(printer_, bytes_.data() + at, static_cast<DWORD>(bytes_.size() - at), &done) || done == 0) {
        bytes_.clear();
        throw CriticalFailure(critical::write_fault, false);
      }
      at += done;
    }
    bytes_.clear();
  }

  HANDLE printer_;
  std::vector<std::uint8_t> bytes_;
};

class Lpt1Device final : public Win32Services::Printer {
 public:
  explicit Lpt1Device(HANDLE device) : device_(device) {}
  ~Lpt1Device() override { finish(); }
  void write_byte(std::uint8_t byte) override {
    DWORD done = 0;
    if (!WriteFile(device_, &byte, 1, &done, nullptr) || done != 1) {
      throw CriticalFailure(critical::write_fault, false);
    }
  }
  bool remote() const override { return false; }
  void finish() noexcept override {
    if (device_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE device_;
};

}  // namespace

std::unique_ptr<Win32Services::Printer> open_spooler(const std::string& title) {
  wchar_t name[512];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetDefaultPrinterW(name, &size)) return nullptr;
  HANDLE printer = nullptr;
  const std::string printer_name = "the printer " + narrow(name);
  auto refused = [&](const char* call) {
    DWORD error = GetLastError();
    throw Refusal(refusal::access_denied, call, static_cast<int>(error), printer_name, error_words(error));
  };
  if (!OpenPrinterW(name, &printer, nullptr)) refused("OpenPrinterW");
  std::wstring doc(title.begin(), title.end());
  std::wstring raw = L"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, raw.data()};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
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
  return std::make_unique<SpoolerJob>(printer);
}

std::unique_ptr<Win32Services::Printer> open_lpt1(const std::wstring& device_name) {
  HANDLE device =
      CreateFileW(device_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    throw Refusal(refusal::access_denied, "CreateFileW", static_cast<int>(error), narrow(device_name),
                  "no default printer, and " + error_words(error));
  }
  return std::make_unique<Lpt1Device>(device);
}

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
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed > 0 ? needed : 1);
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

}  // namespace quarn::platform::win32
