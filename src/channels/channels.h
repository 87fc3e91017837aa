// The text channels: numbered channels on files and devices, the printer channel under the
// reserved number 0, the screen for writes while no channel is current. Every operation either
// completes or throws an Error carrying its number and the location of its caller; after a
// failure no output channel is current and every channel that was open is still open, unless
// the failure's own rules close it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "channels/carried_line.h"
#include "channels/channel.h"
#include "channels/channel_table.h"
#include "channels/console.h"
#include "channels/error.h"
#include "channels/file_opening.h"
#include "channels/printer.h"
#include "channels/requests.h"
#include "platform/console_services.h"
#include "platform/file_id.h"
#include "platform/file_services.h"
#include "platform/handle_services.h"
#include "platform/printer_services.h"

namespace quarn::platform {
class Services;
}  // namespace quarn::platform

namespace quarn {

// What an append channel found in its file, for putting the file back as it was.
struct AppendSnapshot {
  std::string canonical;
  std::uint32_t size = 0;
  std::uint32_t start = 0;
  std::string overwritable;
  platform::FileId id;  // put back only into this file
  bool made = false;    // the opening made the file
};

class Channels {
 public:
  using Where = Site;
  static constexpr int kPrinter = ChannelTable::kPrinter;

  // Files by name, open handles, the console and the printer.
  Channels(platform::FileServices& files, platform::HandleServices& handles, platform::ConsoleServices& console,
           platform::PrinterServices& printer);
  // The same roles, all of one object.
  explicit Channels(platform::Services& os);
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Opening, reading and deleting.
  void open(std::string_view name, int number, int record_length, Mode mode, Where where = Where::current());
  // What opening the file of that name in the mode would raise, found by the same steps without
  // opening anything for writing or making anything: returns where it would open. Devices are
  // not looked at (a device form answers as opening would refuse it, or returns).
  void probe_open(std::string_view name, Mode mode, Where where = Where::current());
  // A channel on a file that is open already (on `handle`, which the channel takes over, closed
  // after a failure too), as open would have it opened in the mode; canonical: the name it goes
  // by, for the conflicts with the other channels and the messages ("" where it has none).
  void open_on(int number, platform::Handle handle, Mode mode, const std::string& canonical,
               Where where = Where::current());
  bool at_end(int number, Where where = Where::current());
  std::string read_line(int number, Where where = Where::current());
  // The same without a copy where the line lies whole in the channel's buffer: the view is into
  // the buffer, else into `spare` (whose room is used again from line to line). It holds until
  // the next operation on that channel.
  std::string_view read_line(int number, std::string& spare, Where where = Where::current());
  void remove_files(std::string_view name, Where where = Where::current());

  // Writing. A write sequence is one select, any writes, one write_line.
  void select(int number, Where where = Where::current());
  void write(std::string_view text, Where where = Where::current());
  void write_number(std::int16_t value, Where where = Where::current());
  void write_line(std::string_view text, Where where = Where::current());

  // Closing: the listed channels from the last to the first (an empty list: all), or every
  // channel, the printer channel among them.
  void close(std::initializer_list<int> numbers, Where where = Where::current());
  void close_all(Where where = Where::current());
  // What the file channel holds written out and made durable, as its close would; the channel
  // stays open, and so does what its handle holds (the file's lock).
  void commit(int number, Where where = Where::current());
  // Closes the channel whatever the system answers, without writing out what it still holds:
  // for a channel whose bytes are all committed.
  void let_go(int number) noexcept { discard(number); }

  // The printer channel: opened by the first print, closed by close_all, or by finish_printing,
  // which answers only once the printer holds every byte (a print job whole at the scheduler):
  // 68 where it cannot, a critical failure the printer's own.
  void print_line(std::string_view text, Where where = Where::current());
  void finish_printing(Where where = Where::current());
  // Once the printer channel is closed: the print queue that holds the listing because it is
  // stopped; empty where none does.
  std::string stopped_print_queue() noexcept { return printer_.stopped_queue(); }

  // Where the steps of copying a line are located: a failure is located at the step that met it.
  struct CopySites {
    Where read;
    Where write;
    Where print;
  };
  // Lines read from channel `from`, written to channel `to` and printed, at most `most` of them:
  // for each, what at_end, read_line, select(to), write_line and then print_line would do, with
  // the same requests, read_line, write_line and print_line located at their sites. It takes
  // ordinary lines (printable text shorter than the printer's width, then CR LF), also across
  // the end of from's buffer or to's room, and answers how many it took: 0 when the next line is
  // not one of them.
  std::size_t copy_lines(int from, int to, std::size_t most, const CopySites& sites);

  // The screen.
  void clear_screen();

  // Putting an appended file back as it was found: its size and the bytes that appending wrote
  // over. An open channel on it loses the bytes that it still holds. A file that is no longer
  // the one the snapshot was taken of is left alone.
  std::optional<AppendSnapshot> snapshot(int number) const;
  void put_back(const AppendSnapshot& snapshot, Where where = Where::current());
  // The archive appended to on channel `number`, before anything of this run's reached it, put
  // back as an earlier run found it (a journal's snapshot). The channel is to be closed then:
  // where its writing starts is no longer where it was.
  void write_back(int number, const AppendSnapshot& snapshot, Where where = Where::current());
  // A file that the opening of the snapshot made, removed while it is still that file and holds
  // nothing: a run that moved nothing leaves no new file. Never fails; a file that cannot be
  // removed stays, empty.
  void remove_if_made_empty(const AppendSnapshot& snapshot) noexcept;

  // The canonical name of a file name (64, 68 as for opening).
  std::string canonical(std::string_view name, Where where = Where::current());
  // Which file a channel is on (all zero for devices), and its handle (-1 where none is open).
  platform::FileId file_id(int number) const;
  platform::Handle handle(int number) const;

  // A report before it is read: what follows its first end-of-file mark must be padding (more
  // marks, NUL, CR, LF, blanks, tabs), or the data after it would go unread: 62 (Input past end
  // of file). Reading then starts at the beginning.
  void check_past_mark(int number, Where where = Where::current());
  // A channel read to its end: whatever follows its end-of-file mark must be padding as for
  // check_past_mark: 62.
  void confirm_end(int number, Where where = Where::current());

  // The open channel under the number (nullptr where none is), and the printer's column: for
  // the models that check the channels byte by byte from outside.
  const Channel* channel(int number) const;
  std::uint8_t printer_column() const { return printer_.column(); }

  // Forgets the current output channel, writing out first the byte that a character-device
  // channel still holds. Every raise does this.
  void reset_routing() noexcept;

 private:
  template <class F>
  decltype(auto) guarded(const Where& where, F&& body);

  // Opening.
  void open_channel(std::string_view name, int number, int record_length, Mode mode);
  void open_device_channel(int number, Kind device, Mode mode);
  void open_file_channel(const std::string& canonical, int number, std::size_t buffer_size, Mode mode);
  // The channel on a handle that its file was opened on (made: the opening made the file).
  void file_channel_on(platform::Handle handle, const std::string& canonical, int number, std::size_t buffer_size,
                       Mode mode, bool made);
  void append_positioning(Channel& ch);
  void open_device(Channel& ch);
  void open_printer_channel();

  // Reading.
  std::optional<std::uint8_t> read_byte(Channel& ch);
  Channel& reading_channel(int number, std::uint16_t if_writing);
  Channel* open_for_reading(int number);  // nullptr where reading_channel would throw
  std::optional<std::string_view> whole_line_in_buffer(Channel& ch);
  // The rest of a line from the byte b on, its bytes so far in `line` (none of them an LF).
  void read_rest_of_line(Channel& ch, std::string& line, std::optional<std::uint8_t> b);

  // Copying lines: those that take no request but the printer's, together; the one across the
  // end of a buffer, through the steps of reading the rest of it (the text so far, n bytes,
  // ending at the buffer's end or at a CR that is its last byte).
  std::size_t copy_whole_lines(Channel& in, Channel& out, platform::Handle printer, std::size_t most, Where print_site);
  bool carry_line(Channel& in, Channel& out, int to, platform::Handle printer, const CopySites& sites);
  CarriedLine read_across(Channel& in, std::size_t n, Where where);

  // Writing and closing.
  Channel* current();
  // The whole way of a written or printed line, where its common case does not hold.
  [[gnu::noinline]] void write_line_by_steps(std::string_view text, Where where);
  [[gnu::noinline]] void print_line_by_steps(std::string_view text, Where where);
  void room_check(std::size_t length);
  void put(const std::uint8_t* bytes, std::size_t n);
  void put_text(std::string_view text);
  void end_line();
  void end_sequence();
  void put_on_file(Channel& ch, const std::uint8_t* bytes, std::size_t n);
  void write_back(platform::Handle handle, bool device, const AppendSnapshot& snapshot);
  // The file channel of that number: 52 when none is open, 54 when it is a device's.
  Channel& file_channel(int number);
  void write_out(Channel& ch);
  void write_to_file(Channel& ch, const std::uint8_t* bytes, std::size_t n);
  void close_channel(int number);
  void discard(int number) noexcept;

  platform::FileServices& files_;  // names: canonical names, deleting, a file put back
  Requests requests_;              // the system's requests, with what it answered as error numbers
  FileOpening opening_;
  Printer printer_;
  Console console_;
  ChannelTable table_;
  int current_ = -1;     // the current output channel's number; -1: none (the screen)
  CarriedRoom carried_;  // the line that copying reads across the end of a buffer
};

}  // namespace quarn
