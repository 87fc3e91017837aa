#include "board/killed_run.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"

namespace quarn::board {

namespace {

// The archive's bytes from a place on, a piece at a time.
class ArchiveBytes {
 public:
  ArchiveBytes(const Requests& requests, platform::Handle archive, std::uint32_t from)
      : requests_(requests), archive_(archive), piece_(kPiece) {
    requests_.seek(archive_, platform::Origin::start, from);
  }
  std::optional<std::uint8_t> next() {
    if (at_ == have_) {
      have_ = requests_.read(archive_, piece_.data(), kPiece, false);
      at_ = 0;
      if (have_ == 0) return std::nullopt;
    }
    return piece_[at_++];
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;
  const Requests& requests_;
  platform::Handle archive_;
  std::vector<std::uint8_t> piece_;  // on the heap: a run may have little stack
  std::size_t have_ = 0;
  std::size_t at_ = 0;
};

// Whether the archive's end, from `from` on, is the bytes it held there before the killed run
// wrote over them (the snapshot's overwritable bytes) from place `from` on.
bool rest_as_found(const Requests& requests, platform::Handle archive, const AppendSnapshot& kept, std::uint64_t from) {
  ArchiveBytes bytes(requests, archive, kept.start);
  for (std::uint64_t i = 0; i < kept.overwritable.size(); ++i) {
    std::optional<std::uint8_t> b = bytes.next();
    if (!b) return false;
    if (i >= from && *b != static_cast<std::uint8_t>(kept.overwritable[i])) return false;
  }
  return !bytes.next();
}

// Where, at the earliest, the archive's end from there on is as the killed run found it.
std::uint64_t first_as_found(const Requests& requests, platform::Handle archive, const AppendSnapshot& kept) {
  std::uint64_t from = kept.overwritable.size();
  while (from > 0 && rest_as_found(requests, archive, kept, from - 1)) --from;
  return from;
}

}  // namespace

Verdict judge_killed_run(Channels& channels, int report, const Requests& requests, platform::Handle archive,
                         std::uint64_t size, const JournalRecord& record, bool printed) {
  const AppendSnapshot& kept = record.snapshot;
  Verdict verdict;
  if (kept.start > kept.size || kept.size - kept.start != kept.overwritable.size() || size < kept.size) {
    verdict.why = "it was cut short since";
    return verdict;
  }
  const std::uint64_t tail = size - kept.start;
  // The overwritable bytes are the archive's last ones (at most the 128 that appending looks at):
  // the killed run wrote over them first.
  const bool same_size = tail == kept.overwritable.size();
  ArchiveBytes bytes(requests, archive, kept.start);
  std::uint64_t matched = 0;
  std::string spare;
  bool differs = false;
  while (!differs && !channels.at_end(report)) {
    std::string_view line = channels.read_line(report, spare);
    auto one = [&](std::uint8_t b) {
      std::optional<std::uint8_t> a = bytes.next();
      if (!a || *a != b) {
        differs = true;
        return !a;
      }
      ++matched;
      return false;
    };
    bool ended = false;
    for (char c : line) {
      if ((ended = one(static_cast<std::uint8_t>(c))) || differs) break;
    }
    if (!differs) ended = one(kCR) || (!differs && one(kLF));
    if (ended && matched == tail) {
      // The archive ends within the killed run's lines: it was killed as it wrote them.
      verdict.kind = Verdict::Kind::put_back;
      verdict.written = matched;
      return verdict;
    }
  }
  if (differs) {
    // The killed run wrote a part of its lines over the archive's last bytes, which are as it
    // found them from there on.
    if (same_size && first_as_found(requests, archive, kept) <= matched) {
      verdict.kind = Verdict::Kind::put_back;
      verdict.written = matched;
      return verdict;
    }
    verdict.why = "its bytes from " + std::to_string(kept.start + matched) + " on are not that run's lines";
    return verdict;
  }
  // Every line of the killed run is in the archive.
  verdict.written = matched;
  bool ends_there = matched == tail || (same_size && rest_as_found(requests, archive, kept, matched));
  if (ends_there && !printed) {
    verdict.kind = Verdict::Kind::put_back;  // moved and printed again, as if the run had not been
    return verdict;
  }
  verdict.kind = Verdict::Kind::all_in;
  verdict.more = !ends_there;
  return verdict;
}

}  // namespace quarn::board
