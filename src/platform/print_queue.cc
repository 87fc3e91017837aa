// The print queue route, through libcups's destination API. The one-byte writes are gathered
// into large pieces of request data; the document is finished when the port is finished.
#include <cups/cups.h>

#include "platform/printer_port.h"
#include "platform/services.h"

namespace quarn::platform {

namespace {

constexpr std::uint8_t kUnavailable = 0x1F;

class PrintQueue final : public PrinterPort {
 public:
  PrintQueue(cups_dest_t* dest, cups_dinfo_t* info, int job) : dest_(dest), info_(info), job_(job) {
    offer(pending_, pending_ + sizeof pending_);
  }
  ~PrintQueue() override {
    finish();
  }

  bool remote() const override { return true; }

  void finish() noexcept override {
    if (finished_) return;
    finished_ = true;
    if (!hand_over() || cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_, info_) != IPP_STATUS_OK) {
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_, job_);
    }
    cupsFreeDestInfo(info_);
    cupsFreeDests(1, dest_);
  }

 private:
  // The bytes gather in the window and go to libcups a piece at a time; it sends them on as
  // the request's data.
  void overflow(std::uint8_t byte) override {
    if (finished_ || !hand_over()) throw Refusal(kUnavailable);
    write_byte(byte);
  }

  bool hand_over() {
    auto n = static_cast<std::size_t>(window_free() - pending_);
    offer(pending_, finished_ ? pending_ : pending_ + sizeof pending_);
    return n == 0 ||
           cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pending_), n) ==
               HTTP_STATUS_CONTINUE;
  }

  std::uint8_t pending_[64 * 1024]{};  // touched at once: the memory taken does not depend on the job
  cups_dest_t* dest_;
  cups_dinfo_t* info_;
  int job_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<PrinterPort> open_print_queue(const std::string& title) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) {
    // No destination because no scheduler answers is "no queue" only when none is configured
    // either; a named destination that cannot be reached is a refusal.
    if (cupsGetDefault() != nullptr) throw Refusal(kUnavailable);
    return nullptr;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (info == nullptr) {
    cupsFreeDests(1, dest);
    throw Refusal(kUnavailable);
  }
  int job = 0;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, title.c_str(), 0, nullptr) !=
          IPP_STATUS_OK ||
      cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, title.c_str(), CUPS_FORMAT_TEXT, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    if (job > 0) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    throw Refusal(kUnavailable);
  }
  return std::make_unique<PrintQueue>(dest, info, job);
}

}  // namespace quarn::platform
