// The print queue route, through libcups. A job on a queue of the local scheduler goes by two
// IPP requests, Create-Job and Send-Document, as lp sends them; the destination API, which
// first fetches every attribute of the printer (a round trip of its own and most of the time a
// small job takes), is kept for the destinations only it can reach: instances with options of
// their own, and printers found on the network that have no queue yet. The one-byte writes are
// gathered into large pieces of request data; the document is finished when the port is.
#include <cups/cups.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/printer_port.h"
#include "platform/services.h"

namespace quarn::platform {

namespace {

constexpr std::uint8_t kUnavailable = 0x1F;

// How a job was made, and so how its document is finished or the job cancelled.
struct QueueJob {
  int id = 0;
  std::string queue;  // a local queue: its name and the request's resource
  std::string resource;
  cups_dest_t* dest = nullptr;  // else a destination, with its information
  cups_dinfo_t* info = nullptr;
};

class PrintQueue final : public PrinterPort {
 public:
  explicit PrintQueue(QueueJob job) : job_(std::move(job)) { offer(pending_, pending_ + sizeof pending_); }
  ~PrintQueue() override { finish(); }

  bool remote() const override { return true; }

  void finish() noexcept override {
    if (finished_) return;
    finished_ = true;
    if (!hand_over() || !finish_document()) cancel();
    if (job_.dest != nullptr) {
      cupsFreeDestInfo(job_.info);
      cupsFreeDests(1, job_.dest);
    }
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
           cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pending_), n) == HTTP_STATUS_CONTINUE;
  }

  bool finish_document() {
    if (job_.dest != nullptr) return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, job_.dest, job_.info) == IPP_STATUS_OK;
    ipp_t* response = cupsGetResponse(CUPS_HTTP_DEFAULT, job_.resource.c_str());
    bool ok = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(response);
    return ok;
  }

  void cancel() {
    if (job_.dest != nullptr) {
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, job_.dest, job_.id);
    } else {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, job_.queue.c_str(), job_.id, 0);
    }
  }

  std::uint8_t pending_[64 * 1024]{};  // touched at once: the memory taken does not depend on the job
  QueueJob job_;
  bool finished_ = false;
};

// The attributes that every request on the job carries.
ipp_t* job_request(ipp_op_t op, const std::string& uri) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// A job on the local scheduler's queue of that name, its document begun. nullopt where the
// scheduler has no such queue; a queue that refuses the job, or a scheduler that does not
// answer: Refusal.
std::optional<QueueJob> local_job(const std::string& queue, const std::string& title) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  QueueJob job{.queue = queue, .resource = "/printers/" + queue};
  ipp_t* create = job_request(IPP_OP_CREATE_JOB, uri);
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ipp_t* created = cupsDoRequest(CUPS_HTTP_DEFAULT, create, job.resource.c_str());  // takes the request
  ipp_status_t status = created != nullptr ? ippGetStatusCode(created) : cupsLastError();
  if (ipp_attribute_t* id = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER)) job.id = ippGetInteger(id, 0);
  ippDelete(created);
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE || job.id <= 0) throw Refusal(kUnavailable);

  ipp_t* send = job_request(IPP_OP_SEND_DOCUMENT, uri);
  ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.id);
  ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.c_str());
  ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_TEXT);
  ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
  http_status_t started = cupsSendRequest(CUPS_HTTP_DEFAULT, send, job.resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(send);
  if (started != HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job.id, 0);
    throw Refusal(kUnavailable);
  }
  return job;
}

// The same through the destination API, for the destination of that name ("queue" or
// "queue/instance"). nullopt where there is none.
std::optional<QueueJob> destination_job(const std::string& name, const std::string& title) {
  const std::size_t slash = name.find('/');
  const std::string queue = name.substr(0, slash);
  const std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return std::nullopt;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (info == nullptr) {
    cupsFreeDests(1, dest);
    throw Refusal(kUnavailable);
  }
  int id = 0;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &id, title.c_str(), 0, nullptr) != IPP_STATUS_OK ||
      cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, id, title.c_str(), CUPS_FORMAT_TEXT, 0, nullptr, 1) !=
          HTTP_STATUS_CONTINUE) {
    if (id > 0) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, id);
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    throw Refusal(kUnavailable);
  }
  return QueueJob{.id = id, .dest = dest, .info = info};
}

}  // namespace

std::unique_ptr<PrinterPort> open_print_queue(const std::string& title) {
  // The default as the user's settings or, failing them, the scheduler name it. None named is
  // "no queue"; one named that cannot be reached is a refusal.
  const char* named = cupsGetDefault2(CUPS_HTTP_DEFAULT);
  if (named == nullptr) return nullptr;
  const std::string name = named;  // libcups's own buffer, which the requests may reuse
  std::optional<QueueJob> job;
  if (name.find('/') == std::string::npos) job = local_job(name, title);  // not an instance
  if (!job) job = destination_job(name, title);
  if (!job) throw Refusal(kUnavailable);
  return std::make_unique<PrintQueue>(std::move(*job));
}

}  // namespace quarn::platform
