// The listing's characters on both kinds of queue of a real print scheduler, through the real
// binary: a raw queue hands its printer every byte of the DOS text unchanged, for a printer that
// speaks code page 437 itself; a queue that renders text (Debian's PDF queue) is sent UTF-8, and
// the PDF it writes holds the characters that the bytes stand for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

const std::string kLineEnd = "\r\n";

std::string every_high_byte() {
  std::string bytes;
  for (int c = 0x80; c <= 0xFF; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

struct Line {
  const char* what;
  std::string bytes;              // the pending report's line
  std::string raw;                // what a raw queue's printer receives for it
  std::vector<std::string> text;  // the PDF's lines of text for it; "\f" where a page ends
};

std::vector<Line> table() {
  const std::string high = every_high_byte();
  const std::string wide = std::string(78, '-') + "\x82\x81" + "|past the 80th column \x9c";
  return {
      {"ASCII",
       "Alice Smith, 12 Elm St, Springfield",
       "Alice Smith, 12 Elm St, Springfield" + kLineEnd,
       {"Alice Smith, 12 Elm St, Springfield"}},
      {"accented letters",
       "M\x81ller, Jos\x82      Z\x81rich, Fran\x87ois, Se\xa4or \xa5u\xa4o, \x9c",
       "M\x81ller, Jos\x82      Z\x81rich, Fran\x87ois, Se\xa4or \xa5u\xa4o, \x9c" + kLineEnd,
       {"Müller, José      Zürich, François, Señor Ñuño, £"}},
      {"box drawing",
       "\xc9\xcd\xcd\xbb \xda\xc4\xbf \xb0\xb1\xb2\xdb \xba\xb3\xba \xc8\xcd\xcd\xbc",
       "\xc9\xcd\xcd\xbb \xda\xc4\xbf \xb0\xb1\xb2\xdb \xba\xb3\xba \xc8\xcd\xcd\xbc" + kLineEnd,
       {"╔══╗ ┌─┐ ░▒▓█ ║│║ ╚══╝"}},
      // 128 columns: broken after the 80th, as on paper.
      {"every byte from 0x80 to 0xFF",
       high,
       high.substr(0, 80) + kLineEnd + high.substr(80) + kLineEnd,
       {"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
        "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"}},  // and a no-break space
      {"wider than 80 columns",
       wide,
       wide.substr(0, 80) + kLineEnd + wide.substr(80) + kLineEnd,
       {std::string(78, '-') + "éü", "|past the 80th column £"}},
      // On paper a backspace strikes over: a letter over "_" is underlined, over itself bold.
      {"backspace", "under_\bline and B\bBold", "under_\bline and B\bBold" + kLineEnd, {"underline and Bold"}},
      {"form feed",
       "end of a page\fthe next page",
       "end of a page\fthe next page" + kLineEnd,
       {"end of a page", "\f", "the next page"}},
  };
}

// A line of text with each run of blanks one blank: pdftotext lays a line's words out by their
// places on the page, and may make a gap a blank wider or narrower.
std::string one_blank(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
  }
  return out;
}

// The lines of a PDF's text, as one_blank gives them: "\f" where a page ends, blanks at a line's
// end dropped (a no-break space among them: the last of the code page's characters), empty
// lines and the last page's end left out.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (; !line.empty() && line[0] == '\f'; line.erase(0, 1)) out.emplace_back("\f");
    for (;;) {
      if (line.ends_with(' ')) {
        line.pop_back();
      } else if (line.ends_with("\u00a0")) {
        line.resize(line.size() - 2);
      } else {
        break;
      }
    }
    if (!line.empty()) out.push_back(one_blank(line));
  }
  while (!out.empty() && out.back() == "\f") out.pop_back();
  return out;
}

class PrintedText : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue", true);
    QUARN_REQUIRE(queue->started(), queue->why_not());
    QUARN_REQUIRE(queue->has_pdf(), queue->why_no_pdf());
  }
  // A whole run on a new board, printing to `printer`.
  void run(const std::string& report, const std::string& printer) {
    scratch.write("process.log", "");
    scratch.write("quarnu.rep", report);
    Launch l{.dir = scratch.dir(), .env = queue->env(), .output = scratch.root() + "/stdout"};
    l.env["PRINTER"] = printer;
    EXPECT_EQ(testing::run_quarn(l), 0);
    EXPECT_FALSE(scratch.exists("quarnu.rep")) << *scratch.read("process.log");
  }
  std::string heading() const { return kLineEnd + "New Registrants for " + testing::today_text() + kLineEnd; }

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
};

TEST_F(PrintedText, EachKindOfQueueGetsTheCharactersItPrints) {
  std::string report, raw = heading() + std::string(30, '=') + kLineEnd;
  std::vector<std::string> text = {"New Registrants for " + testing::today_text(), std::string(30, '=')};
  for (const Line& line : table()) {
    report += line.bytes + kLineEnd;
    raw += line.raw;
    for (const std::string& t : line.text) text.push_back(one_blank(t));
  }
  run(report, "quarn");
  run(report, "PDF");

  // The raw queue: the very bytes, as DOS sent them to LPT1.
  std::vector<std::string> jobs = queue->settled_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], raw);

  // The PDF queue: the characters, line for line.
  std::vector<std::string> pdfs = queue->settled_pdf_texts();
  ASSERT_EQ(pdfs.size(), 1u);
  std::vector<std::string> got = text_lines(pdfs[0]);
  EXPECT_EQ(got, text);

  std::vector<PrivatePrintQueue::Job> records = queue->settled_job_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].queue, "quarn");
  EXPECT_EQ(records[1].queue, "PDF");
  EXPECT_EQ(records[0].attributes["document-format-supplied"], "text/plain");
  EXPECT_EQ(records[1].attributes["document-format-supplied"], "text/plain;charset=utf-8");
}

// A queue that guesses wrong is told otherwise in its destination's options, the options that
// mean the same to lp: "raw" for the very bytes, the document format for UTF-8 text. Kept to an
// instance, they leave the queue itself as it was.
TEST_F(PrintedText, TheDestinationsOwnWordOverTheQueuesKind) {
  const std::string line = "M\x81ller, Jos\x82 \xc9\xcd\xbb";
  scratch.mkdir(".cups");  // HOME is the board
  scratch.write(".cups/lpoptions",
                "Dest quarn/text document-format=text/plain;charset=utf-8\n"
                "Dest PDF/raw raw\n");
  run(line + kLineEnd, "quarn/text");
  run(line + kLineEnd, "PDF/raw");
  run(line + kLineEnd, "quarn");

  std::vector<std::string> jobs = queue->settled_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], heading() + std::string(30, '=') + kLineEnd + "Müller, José ╔═╗" + kLineEnd);
  EXPECT_EQ(jobs[1], heading() + std::string(30, '=') + kLineEnd + line + kLineEnd);

  std::vector<PrivatePrintQueue::Job> records = queue->settled_job_records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].queue, "quarn");
  EXPECT_EQ(records[0].attributes["document-format-supplied"], "text/plain;charset=utf-8");
  EXPECT_EQ(records[1].queue, "PDF");
  EXPECT_EQ(records[1].attributes["document-format-supplied"], "application/vnd.cups-raw");
  EXPECT_EQ(records[2].queue, "quarn");
  EXPECT_EQ(records[2].attributes["document-format-supplied"], "text/plain");
}

}  // namespace
}  // namespace quarn
