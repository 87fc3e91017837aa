// The operating-system services that QUARN stands on, drawn at the level of the DOS services
// that the text channels were designed for. Every method either answers with its result or
// throws: a Refusal (the request was turned down with a code) or a CriticalFailure (the request
// was abandoned in the middle, as DOS reports to its critical-failure handler; see failures.h).
// Nothing above this interface sees errno, file descriptors or host paths.
//
// The services come in roles, each in a header of its own, so that a part of the program holds
// only the role it uses (the log and the listing read the date and nothing else). Every
// implementation implements them all as one Services object.
#pragma once

#include "platform/board_services.h"
#include "platform/clock_services.h"
#include "platform/console_services.h"
#include "platform/file_services.h"
#include "platform/handle_services.h"
#include "platform/printer_services.h"

namespace quarn::platform {

// Everything the program stands on, as the program's main has it: the run hands each part the
// roles that it uses.
class Services : public FileServices,
                 public HandleServices,
                 public BoardServices,
                 public ClockServices,
                 public ConsoleServices,
                 public PrinterServices {
 public:
  ~Services() override = default;
};

}  // namespace quarn::platform
