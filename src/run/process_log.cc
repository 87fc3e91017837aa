/*
 * Writes the entries of the processing log through channel 1. open_for_run leaves the channel open
 * for appending and start_new leaves it closed; the write methods open nothing themselves, so the
 * log must already be open when they are called. Most entries pass through ruled, which takes the
 * length of the rule from the message itself.
 */
#include "run/process_log.h"

#include "run/date_text.h"
#include "run/sysop_contact.h"

namespace quarn {

void ProcessLog::open_for_run(const Attempt& attempt) {
  // Each step is an attempt of its own, so a failure repeats that step alone. When the log is
  // missing, start_new creates and closes it, and this open then runs again with the channel free.
  attempt([&] { channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::read); });
  attempt([&] { channels_.close({kLogChannel}); });
  attempt([&] { channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append); });
}

void ProcessLog::start_new() {
  channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::write);
  write_log_start();
  channels_.close({kLogChannel});
}

std::string ProcessLog::today() { return date_text(clock_.date()); }

void ProcessLog::line(std::string_view text) {
  // Selected anew for each line, so output sent to another channel in between cannot divert the
  // entry.
  channels_.select(kLogChannel);
  channels_.write_line(text);
}

void ProcessLog::ruled(const std::string& text) {
  line(text);
  line(std::string(text.size(), '='));
}

void ProcessLog::write_log_start() {
  line("");
  ruled("Began new VIVUVE log " + today() + ".");
}

void ProcessLog::write_run() {
  line("");
  ruled("New User Registrants for " + today() + " were processed.");
}

void ProcessLog::write_nothing_to_process() {
  line("");
  ruled("No entries to process " + today() + ".");
}

void ProcessLog::write_bad_output_file() {
  // The run entry comes first, so the log shows which run the bad name belongs to.
  write_run();
  ruled("Bad Output File <Aborted Process> " + today() + ".");
}

// No empty line first: the message stands directly below whatever the log ends with.
void ProcessLog::write_printer_problems() { ruled("Printer Problems <Aborted Process> " + today() + "."); }

void ProcessLog::write_stopped(bool after_run_entry) {
  if (!after_run_entry) line("");
  ruled("Run Stopped <Aborted Process> " + today() + ".");
}

void ProcessLog::write_unexpected_error(std::uint16_t number) {
  line("");
  channels_.select(kLogChannel);
  channels_.write("Error ");
  // The number is written as signed 16 bits: 53 stays 53, while 65535 is passed on as -1.
  channels_.write_number(static_cast<std::int16_t>(number));
  channels_.write_line(" occurred <Aborted Process>.");
  line("");
  line("You are receiving a numerical number as an error code because");
  line("the error encountered was not something the programmer antic-");
  line("ipated.  Please note the number and leave E-Mail to " + std::string(contact::kName));
  line(contact::kBoardLine);
  line("");
  line("You may also contact him via U.S. Mail at " + std::string(contact::kStreet));
  line(contact::kCity);
  line("");
  line("If this problem has already been rectified in a higher version");
  line("number, the newer version will be posted on said BBS.  You are");
  line("free to download it without compensating the author.");
}

}  // namespace quarn
