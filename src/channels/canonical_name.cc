#include "channels/canonical_name.h"

#include <algorithm>
#include <array>
#include <utility>

#include "channels/error.h"
#include "platform/dos_text.h"

namespace quarn {

namespace {

[[noreturn]] void bad_name() { throw Error(err::bad_file_name).because({"", 0, "", "not a DOS file name"}); }

// Builds the canonical name byte by byte, one component at a time.
class Builder {
 public:
  // start: the drive and the current directory, taken as they stand; root: where the root
  // separator stands in it, above which ".." cannot go; directory: how much of start is the
  // current directory's, which does not count against the limit.
  Builder(std::string start, std::size_t root, std::size_t directory)
      : out_(std::move(start)), root_(root), directory_(directory) {}

  void separator(char c) {
    finish_component();
    if (skip_separator_) {
      skip_separator_ = false;
    } else {
      append(c);
    }
    pattern_ = false;
    reset();
  }

  void byte(char c) {
    if (c == '.') {
      if (dots_ > 0 || (name_len_ == 0 && !in_extension_)) {
        if (++dots_ == 3) bad_name();
        return;
      }
      if (in_extension_) bad_name();
      in_extension_ = true;
      append('.');
      return;
    }
    if (dots_ > 0) bad_name();
    if (c == ' ' && name_len_ == 0 && !in_extension_) bad_name();
    if (is_wildcard(c)) pattern_ = true;
    if (!in_extension_) {
      if (name_len_ == 8) {
        in_extension_ = true;
        append('.');
        ++ext_len_;
        append(c);
        return;
      }
      ++name_len_;
      append(c);
      return;
    }
    if (++ext_len_ > 3) return;  // extension bytes after the third are dropped
    append(c);
  }

  CanonicalName finish() {
    bool dots_last = dots_ > 0;
    finish_component();
    // A "." or ".." at the end leaves the separator before it behind; the name is the directory.
    // A separator that the name itself ends with stays: that name is a directory's.
    if (dots_last && root_ > 1 && out_.size() > root_ + 1 && is_separator(out_.back())) out_.pop_back();
    return CanonicalName{out_, pattern_};
  }

 private:
  void append(char c) {
    if (out_.size() + 1 - directory_ > kCanonicalLimit) bad_name();
    out_.push_back(c);
  }

  void reset() {
    name_len_ = 0;
    ext_len_ = 0;
    dots_ = 0;
    in_extension_ = false;
  }

  // "." goes away with its separator; ".." with the component before it.
  void finish_component() {
    if (dots_ == 0) return;
    skip_separator_ = true;
    if (dots_ == 2) {
      // out_ ends with the separator after the component to drop.
      if (out_.size() <= root_ + 1) bad_name();
      std::size_t cut = out_.size() - 1;
      while (cut > root_ && !is_separator(out_[cut - 1])) --cut;
      if (cut <= root_) bad_name();
      out_.resize(cut);
      directory_ = std::min(directory_, cut > 3 ? cut - 3 : 0);
    }
    dots_ = 0;
  }

  std::string out_;
  std::size_t root_;
  std::size_t directory_;
  int name_len_ = 0;
  int ext_len_ = 0;
  int dots_ = 0;
  bool in_extension_ = false;
  bool pattern_ = false;
  bool skip_separator_ = false;
};

}  // namespace

std::optional<Kind> device_form(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 9> kDevices{{
      {"KYBD", Kind::kybd},
      {"SCRN", Kind::scrn},
      {"CONS", Kind::cons},
      {"COM1", Kind::com1},
      {"COM2", Kind::com2},
      {"LPT1", Kind::lpt1},
      {"LPT2", Kind::lpt2},
      {"LPT3", Kind::lpt3},
      {"PIPE", Kind::pipe},
  }};
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string head;
  for (char c : name.substr(0, 4)) head.push_back(ascii_upper(c));
  for (const auto& [device, kind] : kDevices) {
    if (head == device) return kind;
  }
  return std::nullopt;
}

CanonicalName canonical_name(platform::FileServices& files, std::string_view given) {
  std::string start;
  std::size_t directory_bytes = 0;
  std::size_t i = 0;
  // A network name begins with two separators of one kind.
  bool network = given.size() >= 2 && is_separator(given[0]) && given[1] == given[0];
  if (!network) {
    char letter;
    if (given.size() >= 2 && given[1] == ':') {
      letter = ascii_upper(given[0]);
      i = 2;
    } else {
      letter = static_cast<char>('A' + files.current_drive());
    }
    int drive = static_cast<unsigned char>(letter) - 0x40;
    bool valid = false;
    try {
      valid = drive > 0 && files.drive_valid(drive);
    } catch (const platform::Refusal&) {
    } catch (const platform::CriticalFailure&) {
    }
    if (!valid) throw Error(err::device_unavailable).because({"", 0, "", "there is no such drive here"});
    start = {letter, ':'};
    if (i == given.size() || !is_separator(given[i])) {
      std::string directory;
      try {
        directory = files.current_directory(drive);
      } catch (const platform::Refusal&) {
        throw Error(err::device_unavailable).because({"", 0, "", "the current directory cannot be had"});
      } catch (const platform::CriticalFailure&) {
        throw Error(err::device_unavailable).because({"", 0, "", "the current directory cannot be had"});
      }
      start += kSeparator;
      start += directory;
      // At the root the directory text is empty and the backslash above already ends it.
      if (!directory.empty() && directory.back() != kSeparator) start += kSeparator;
      // The current directory does not count against the limit: a board may stand in any
      // directory of the host, and a name is as long as it may be at the root of a drive.
      directory_bytes = start.size() - 3;
    }
  }
  std::string_view rest = given.substr(i);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\0')) rest.remove_suffix(1);

  // A network name's root is its two leading separators.
  Builder builder(start, network ? 1 : 2, directory_bytes);
  for (char c : rest) {
    auto b = static_cast<unsigned char>(c);
    if (forbidden_in_name(b)) bad_name();
    if (is_separator(c)) {
      builder.separator(c);
    } else {
      builder.byte(ascii_upper(c));
    }
  }
  return builder.finish();
}

}  // namespace quarn
