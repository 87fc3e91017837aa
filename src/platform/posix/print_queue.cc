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

#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/posix/cp437_utf8.h"
#include "platform/posix/missing_destination.h"
#include "platform/posix/printer_port.h"
#include "platform/printer_services.h"

namespace quarn::platform {

namespace {

constexpr std::uint8_t kUnavailable = refusal::general_failure;
constexpr char kUtf8Text[] = "text/plain;charset=utf-8";
constexpr std::size_t kPiece = std::size_t{64} * 1024;
constexpr char kStopped[] = "5";  // printer-state: stopped, as the destination's options give it

struct FreeDest {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct FreeInfo {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
struct FreeIpp {
  void operator()(ipp_t* message) const { ippDelete(message); }
};
using Dest = std::unique_ptr<cups_dest_t, FreeDest>;
using Info = std::unique_ptr<cups_dinfo_t, FreeInfo>;
using Ipp = std::unique_ptr<ipp_t, FreeIpp>;

// Where a job goes. A queue of the scheduler's own takes its requests at the queue's resource,
// asked directly: three requests in all (the destination, the job, its document), with none of
// the queue's capabilities fetched. A printer that the scheduler has no queue for (one found on
// the network, which the destination names by its device alone) goes through the destination's
// information, as libcups makes a queue for it.
class Route {
 public:
  explicit Route(cups_dest_t& dest) : dest_(dest) {
    const char* uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
    char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
    int port = 0;
    if (uri != nullptr && httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                                          sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK) {
      uri_ = uri;
      resource_ = resource;
    }
  }

  // The job made; its id, or 0 with the scheduler's words in cupsLastErrorString.
  int create(const std::string& title) {
    if (resource_.empty()) {
      info_.reset(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, &dest_));
      int id = 0;
      if (!info_ || cupsCreateDestJob(CUPS_HTTP_DEFAULT, &dest_, info_.get(), &id, title.c_str(), dest_.num_options,
                                      dest_.options) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        return 0;
      }
      return id;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    for (ipp_tag_t group : {IPP_TAG_OPERATION, IPP_TAG_JOB, IPP_TAG_SUBSCRIPTION}) {
      cupsEncodeOptions2(request, dest_.num_options, dest_.options, group);
    }
    Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, resource_.c_str()));  // takes the request
    ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE && id != nullptr ? ippGetInteger(id, 0) : 0;
  }

  // The job's one document begun: its bytes follow as the request's data.
  bool start_document(int id, const std::string& title, const char* format) {
    if (resource_.empty()) {
      return cupsStartDestDocument(CUPS_HTTP_DEFAULT, &dest_, info_.get(), id, title.c_str(), format, 0, nullptr, 1) ==
             HTTP_STATUS_CONTINUE;
    }
    Ipp request(ippNewRequest(IPP_OP_SEND_DOCUMENT));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);
    return cupsSendRequest(CUPS_HTTP_DEFAULT, request.get(), resource_.c_str(), CUPS_LENGTH_VARIABLE) ==
           HTTP_STATUS_CONTINUE;
  }

  // The document ended; whether the scheduler took it whole.
  bool finish_document() {
    if (resource_.empty()) {
      return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, &dest_, info_.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    ippDelete(cupsGetResponse(CUPS_HTTP_DEFAULT, resource_.c_str()));
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  void cancel(int id) { cupsCancelDestJob(CUPS_HTTP_DEFAULT, &dest_, id); }

 private:
  cups_dest_t& dest_;
  std::string uri_;       // the queue's own printer URI; empty: the scheduler has no queue for it
  std::string resource_;  // where the scheduler takes its requests
  Info info_;             // for a printer without a queue
};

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
  PrintQueue(Dest dest, std::unique_ptr<Route> route, int id, std::unique_ptr<Cp437ToUtf8> text)
      : dest_(std::move(dest)), route_(std::move(route)), id_(id), text_(std::move(text)) {
    // Touched at once, as the window is: the memory taken does not depend on the job.
    if (text_) utf8_ = std::make_unique<char[]>(Cp437ToUtf8::kGrowth * kPiece);
    offer(pending_, pending_ + kPiece);
  }
  ~PrintQueue() override { finish(); }

  bool remote() const override { return true; }

  std::optional<HostAccount> finish() noexcept override {
    if (finished_) return std::nullopt;
    finished_ = true;
    if (hand_over() && route_->finish_document()) {
      stopped_ = queue_stopped();
      return std::nullopt;
    }
    const char* said = cupsLastErrorString();
    HostAccount why{"cupsFinishDocument", 0, queue_name(*dest_),
                    said != nullptr && *said != '\0' ? said : "the print scheduler did not take the end of the job"};
    route_->cancel(id_);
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

  // Whether the queue was stopped as the job began, as the scheduler said of it then
  // (printer-state 5): a job it took waits there until the queue is started again.
  bool queue_stopped() const {
    const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
    return state != nullptr && std::strcmp(state, kStopped) == 0;
  }

  std::uint8_t pending_[kPiece]{};
  Dest dest_;
  std::unique_ptr<Route> route_;  // over dest_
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
  // As lp makes it: the job created with the destination's options, then its one document,
  // whose bytes follow as the request's data.
  auto route = std::make_unique<Route>(*dest);
  const int id = route->create(title);
  if (id <= 0 || !route->start_document(id, title, document.format)) {
    // The scheduler's words before the cancel's answer replaces them.
    std::string said = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
    if (id > 0) route->cancel(id);
    refuse_as(kUnavailable, HostAccount{"cupsCreateJob", 0, queue_name(*dest),
                                        said.empty() ? "the print scheduler refused the job" : said});
  }
  return std::make_unique<PrintQueue>(std::move(dest), std::move(route), id, std::move(text));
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
