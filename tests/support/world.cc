/*
 * Builds a test's world in order of need: scratch directory, optional printer, options drawn from
 * both, then the services over those options.
 */
#include "support/world.h"

#include "run/run_sequence.h"

namespace quarn::testing {

World::World(bool with_printer, const std::string& board, const std::function<void(platform::PosixOptions&)>& adjust)
    : scratch(board) {
  if (with_printer) printer = std::make_unique<PrinterPty>();
  options.directory = scratch.dir();
  options.input_fd = -1;
  options.output_fd = scratch.console_fd();
  options.error_fd = scratch.errors_fd();
  options.terminal = "";
  options.parallel_port = printer ? printer->device() : scratch.root() + "/no-printer";
  options.print_scheduler = false;
  // Runs after the defaults, so it can override them, and before the services start.
  if (adjust) adjust(options);
  restart();
}

void World::restart() {
  // The wrapper is built on *posix, so it goes first.
  os.reset();
  posix.reset();
  posix = std::make_unique<platform::PosixServices>(options);
  os = std::make_unique<FaultServices>(*posix);
  os->date_answer = platform::Date{2026, 12, 23};
}

int World::run(const std::string& tail) { return run_program(*os, tail); }

std::string World::dos_dir() const { return os->current_directory(3); }

}  // namespace quarn::testing
