// DOS standard output as text for the host's standard output. DOS writes its console through
// the BIOS teletype, which acts on four control codes (BEL 07h rings, BS 08h steps back, LF 0Ah
// feeds a line, CR 0Dh returns the carriage) and shows every other code as its glyph. On the
// host a DOS line end, CR LF, is one "\n"; the other codes become UTF-8 glyphs of code page 437,
// so no other control byte reaches the host's terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Converts a stream that arrives in pieces (DOS hands over one byte at a time): a CR at the end
// of a piece waits to see whether an LF follows.
class ConsoleText {
 public:
  std::string feed(const uint8_t* bytes, size_t n);
  std::string finish();  // the end of the output: a CR still held goes out as it is

 private:
  bool cr_pending_ = false;
};

// 80 x 25 cells of text memory (character, attribute) as DOS leaves them for the shell: each row
// without its trailing blanks, up to the last row that shows anything, code page 437 as UTF-8.
std::string screen_as_text(const uint8_t* text);
