// The print queue route, through libcups, printing as lp prints. The destination is the one lp
// would use, as libcups finds it: LPDEST, then PRINTER, then the default of the user's and then
// of the system's lpoptions, then the scheduler's default, "queue/instance" included; the job
// carries the destination's own options from lpoptions, as lp sends them.
//
// What the document is depends on the queue. A queue without a driver (a line printer, a network
// printer on port 9100) hands the printer the very bytes, and such a printer speaks code page 437
// itself: it gets every byte unchanged. Any other queue renders the text on the page, and gets
// it in UTF-8, bytes from 0x80 up as the characters they stand for, so that "José" is not
// "Jos□". The requests above stay one per byte; the bytes gather in the window, and a piece is
// converted on its way to libcups. The document is finished when the port is.
#include <cups/cups.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437_utf8.h"
#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/missing_destination.h"
#include "platform/printer_port.h"
#include "platform/printer_services.h"

namespace quarn::platform {

namespace {

constexpr std::uint8_t kUnavailable = refusal::general_failure;
constexpr char kUtf8Text[] = "text/plain;charset=utf-8";
constexpr std::size_t kPiece = std::size_t{64} * 1024;
constexpr char kStopped[] = "5";  // printer-state: stopped

struct FreeDest {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct FreeInfo {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using Dest = std::unique_ptr<cups_dest_t, FreeDest>;
using Info = std::unique_ptr<cups_dinfo_t, FreeInfo>;

// The job's document: its format, and whether its bytes go as UTF-8.
struct Document {
  const char* format;
  bool utf8;
};

// The destination's own word first, in the options that mean the same to lp: "raw" (or the
// document format application/vnd.cups-raw) for the very bytes, the document format
// "text/plain;charset=utf-8" for text. Without one, what the scheduler says of the queue: a
// queue without a driver is a "Local Raw Printer"; every other queue renders text.
Document document_for(const cups_dest_t& dest) {
  auto option = [&](const char* name) { return cupsGetOption(name, dest.num_options, dest.options); };
  const char* format = option("document-format");
  auto is = [&](const char* mime) { return format != nullptr && strcasecmp(format, mime) == 0; };
  if (option("raw") != nullptr || is(CUPS_FORMAT_RAW)) return {CUPS_FORMAT_RAW, false};
  if (is(kUtf8Text)) return {kUtf8Text, true};
  const char* model = option("printer-make-and-model");
  if (model != nullptr && std::strcmp(model, "Local Raw Printer") == 0) return {CUPS_FORMAT_TEXT, false};
  return {kUtf8Text, true};
}

// The destination as a person names it: "the print queue office", "the print queue office/board".
std::string queue_name(const cups_dest_t& dest) {
  std::string name = std::string("the print queue ") + dest.name;
  if (dest.instance != nullptr) name += std::string("/") + dest.instance;
  return name;
}

// What the scheduler said last, as a refusal of the printer.
[[noreturn]] void refuse_printer(const char* call, const std::string& queue) {
  const char* said = cupsLastErrorString();
  refuse_as(kUnavailable,
            HostAccount{call, 0, queue, said != nullptr && *said != '\0' ? said : "the print scheduler refused"});
}

class PrintQueue final : public PrinterPort {
 public:
  PrintQueue(Dest dest, Info info, int id, std::unique_ptr<Cp437ToUtf8> text)
      : dest_(std::move(dest)), info_(std::move(info)), id_(id), text_(std::move(text)) {
    // Touched at once, as the window is: the memory taken does not depend on the job.
    if (text_) utf8_ = std::make_unique<char[]>(Cp437ToUtf8::kGrowth * kPiece);
    offer(pending_, pending_ + kPiece);
  }
  ~PrintQueue() override { finish(); }

  bool remote() const override { return true; }

  std::optional<HostAccount> finish() noexcept override {
    if (finished_) return std::nullopt;
    finished_ = true;
    if (hand_over() && finish_document()) {
      stopped_ = queue_stopped();
      return std::nullopt;
    }
    const char* said = cupsLastErrorString();
    HostAccount why{"cupsFinishDestDocument", 0, queue_name(*dest_),
                    said != nullptr && *said != '\0' ? said : "the print scheduler did not take the end of the job"};
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_.get(), id_);
    return why;
  }

  std::string stopped_queue() const override { return stopped_ ? dest_->name : ""; }

 private:
  // The bytes gather in the window and go to libcups a piece at a time; it sends them on as
  // the request's data.
  void overflow(std::uint8_t byte) override {
    if (finished_) refuse_as(kUnavailable, HostAccount{"write", 0, queue_name(*dest_), "the job is finished"});
    if (!hand_over()) refuse_printer("cupsWriteRequestData", queue_name(*dest_));
    write_byte(byte);
  }

  bool hand_over() {
    auto n = static_cast<std::size_t>(window_free() - pending_);
    offer(pending_, finished_ ? pending_ : pending_ + kPiece);
    if (n == 0) return true;
    const char* data = reinterpret_cast<const char*>(pending_);
    if (text_) {
      n = text_->convert(pending_, n, utf8_.get());
      data = utf8_.get();
    }
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, n) == HTTP_STATUS_CONTINUE;
  }

  bool finish_document() {
    return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  // Whether the queue is stopped now, as the scheduler says (printer-state 5): a job it took
  // waits there until the queue is started again.
  bool queue_stopped() const {
    Dest now(cupsGetNamedDest(CUPS_HTTP_DEFAULT, dest_->name, nullptr));
    const char* state = now ? cupsGetOption("printer-state", now->num_options, now->options) : nullptr;
    return state != nullptr && std::strcmp(state, kStopped) == 0;
  }

  std::uint8_t pending_[kPiece]{};
  Dest dest_;
  Info info_;
  int id_;
  std::unique_ptr<Cp437ToUtf8> text_;  // null: the bytes go unchanged
  std::unique_ptr<char[]> utf8_;       // a piece as UTF-8
  bool finished_ = false;
  bool stopped_ = false;  // the job, handed over whole, waits in a stopped queue
};

// The default destination that lp would use, with its options; null where there is none, and
// then what stood in the way, asked before anything else replaces libcups's own words for it.
Dest default_destination(MissingDestination& missing) {
  Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
  if (!dest) {
    const char* said = cupsLastErrorString();
    missing = missing_destination(said != nullptr ? said : "");
  }
  return dest;
}

// A destination that is not there, as the printer look shows it: "no default destination" where
// none is named.
PrinterLook missing_look(const MissingDestination& missing) {
  return PrinterLook{missing.name.empty() ? "no default destination" : missing.name, false, missing.why};
}

}  // namespace

void cancel_unfinished_job(const std::string& title) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  static const char* const kAttributes[] = {"job-id", "job-name", "job-state-reasons", "job-printer-uri"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kAttributes);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // takes the request
  if (response == nullptr) return;
  // The jobs' attributes come one job after another, each job's group ended by a separator.
  std::vector<int> unfinished;
  int id = 0;
  bool named = false, incoming = false;
  auto end_of_job = [&] {
    if (id > 0 && named && incoming) unfinished.push_back(id);
    id = 0;
    named = incoming = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    if (ippGetGroupTag(a) != IPP_TAG_JOB || name == nullptr) {
      end_of_job();
      continue;
    }
    std::string_view attribute = name;
    if (attribute == "job-id") id = ippGetInteger(a, 0);
    if (attribute == "job-name") named = title == (ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "");
    // Still waiting for the rest of its document, which nobody will send now.
    if (attribute == "job-state-reasons") incoming = ippContainsString(a, "job-incoming") != 0;
  }
  end_of_job();
  ippDelete(response);
  for (int job : unfinished) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", job);
    ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
    ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, cancel, "/jobs/"));
  }
}

std::unique_ptr<PrinterPort> open_print_queue(const std::string& title, std::string& absent) {
  // The default destination, with its options. Where there is none while destinations exist
  // (a default named that is not there, or none named at all), lp refuses to print; so does
  // this route.
  MissingDestination missing;
  Dest dest = default_destination(missing);
  if (!dest) {
    if (missing.none_at_all) {
      absent = missing.why;
      return nullptr;
    }
    const PrinterLook look = missing_look(missing);
    refuse_as(kUnavailable, HostAccount{"cupsGetNamedDest", 0, missing.name,
                                        missing.name.empty() ? look.name + ": " + look.why : look.why});
  }
  const Document document = document_for(*dest);
  std::unique_ptr<Cp437ToUtf8> text;
  if (document.utf8) text = std::make_unique<Cp437ToUtf8>();
  Info info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) refuse_printer("cupsCopyDestInfo", queue_name(*dest));
  int id = 0;
  ipp_status_t created = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &id, title.c_str(),
                                           dest->num_options, dest->options);
  if (created > IPP_STATUS_OK_EVENTS_COMPLETE || id <= 0 ||
      cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), id, title.c_str(), document.format, 0, nullptr,
                            1) != HTTP_STATUS_CONTINUE) {
    // The scheduler's words before the cancel's answer replaces them.
    std::string said = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
    if (id > 0) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), id);
    refuse_as(kUnavailable, HostAccount{"cupsCreateDestJob", 0, queue_name(*dest),
                                        said.empty() ? "the print scheduler refused the job" : said});
  }
  return std::make_unique<PrintQueue>(std::move(dest), std::move(info), id, std::move(text));
}

std::optional<PrinterLook> look_print_queue(std::string& absent) {
  MissingDestination missing;
  Dest dest = default_destination(missing);
  if (!dest) {
    if (missing.none_at_all) {
      absent = missing.why;
      return std::nullopt;
    }
    return missing_look(missing);
  }
  auto option = [&](const char* name) { return cupsGetOption(name, dest->num_options, dest->options); };
  const char* accepting = option("printer-is-accepting-jobs");
  PrinterLook look{queue_name(*dest), accepting == nullptr || strcasecmp(accepting, "true") == 0, ""};
  if (!look.ready) {
    const char* reason = option("printer-state-reasons");
    look.why = "it does not accept jobs";
    if (reason != nullptr && std::strcmp(reason, "none") != 0) look.why += std::string(" (") + reason + ")";
  } else if (const char* state = option("printer-state"); state != nullptr && std::strcmp(state, kStopped) == 0) {
    look.name += ", stopped: the job waits until it is started again";
  }
  return look;
}

}  // namespace quarn::platform
