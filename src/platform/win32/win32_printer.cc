#include "platform/win32/win32_printer.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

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
  if (!OpenPrinterW(name, &printer, nullptr)) throw Refusal(refusal::access_denied);
  std::wstring doc(title.begin(), title.end());
  std::wstring raw = L"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, raw.data()};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
    ClosePrinter(printer);
    throw Refusal(refusal::access_denied);
  }
  if (!StartPagePrinter(printer)) {
    EndDocPrinter(printer);
    ClosePrinter(printer);
    throw Refusal(refusal::access_denied);
  }
  return std::make_unique<SpoolerJob>(printer);
}

std::unique_ptr<Win32Services::Printer> open_lpt1(const std::wstring& device_name) {
  HANDLE device =
      CreateFileW(device_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) throw Refusal(refusal::access_denied);
  return std::make_unique<Lpt1Device>(device);
}

}  // namespace quarn::platform::win32
