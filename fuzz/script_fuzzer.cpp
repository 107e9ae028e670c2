// The player's script parser on arbitrary text. Beyond "no crash, no leak, no hang", each input
// is checked for what zemtest-play relies on:
//
//  - A failure names a line of the script (1 to its number of lines) and says what was expected
//    there; a success has no error, and its commands carry increasing lines within the script.
//  - The first error is the first bad line: the lines before it parse, and the bad line alone
//    gives the same message.
//  - Every command's values are within the ranges the language documents; an expectation ("->")
//    checks something, and a peek's exactly its count of bytes.
//  - A success round-trips: the commands written back as a script (one canonical line each)
//    parse to the same commands, and writing those again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cp437.h"
#include "hand.h"
#include "script.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// The bound is the same on both sides: check_values refuses -32768, although a signed 16-bit word
// could hold it.
constexpr int kMaxCounts = 32767;
constexpr int kMaxStatus = 255;

// Aborting is what makes the fuzzer report the input as a crash. The precision in %.*s is needed
// because a string_view need not end in a NUL. Since this never returns, button_name, fault_name
// and command_line can end in it without a return value.
[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "script_fuzzer: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The detail is evaluated by the caller even when the check passes, so an expression given here
// costs its time on every call and must be valid on success too.
void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Lines as parse_script counts them: a final line end does not start another line.
int line_count(std::string_view text) {
  int n = 0;
  for (char c : text)
    if (c == '\n') ++n;
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

// The text before line `line` (1-based).
std::string_view lines_before(std::string_view text, int line) {
  size_t pos = 0;
  for (int i = 1; i < line; ++i) pos = text.find('\n', pos) + 1;
  return text.substr(0, pos);
}

// Leaves out the line end, and runs to the end of the text for a last line without one. A carriage
// return before the line end stays in the result.
std::string_view line_at(std::string_view text, int line) {
  size_t start = lines_before(text, line).size();
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Takes exactly one button: a mask of two matches no case and fails, as does 0.
const char* button_name(uint8_t buttons) {
  switch (buttons) {
    case hand_button::kLeft: return "left";
    case hand_button::kRight: return "right";
    case hand_button::kMiddle: return "middle";
    default: fail("a button that is not one of the three");
  }
}

// If several names stand for one fault, the first in the table is written; the round trip still
// holds, because same_command compares the fault and not its name.
const char* fault_name(Fault fault) {
  for (const ScriptFaultName& f : script_fault_names())
    if (f.fault == fault) return f.name;
  fail("a fault with no name");
}

// Writes the canonical line of a command, from which parsing must restore every field that
// same_command compares. Text of arbitrary length is joined as a std::string and never goes
// through head, which holds only the keyword and numbers.
std::string command_line(const ScriptCommand& c) {
  char head[96];
  switch (c.op) {
    case ScriptOp::Wait: std::snprintf(head, sizeof head, "wait %d", c.ms); return head;
    case ScriptOp::Move: std::snprintf(head, sizeof head, "move %d %d %d", c.dx, c.dy, c.ms); return head;
    case ScriptOp::Goto: std::snprintf(head, sizeof head, "goto %d %d", c.col, c.row); return head;
    case ScriptOp::Press: return std::string("press ") + button_name(c.buttons);
    case ScriptOp::Release: return std::string("release ") + button_name(c.buttons);
    case ScriptOp::Click: return std::string("click ") + button_name(c.buttons);
    case ScriptOp::Type: return "type " + script_quoted(c.text);
    case ScriptOp::Key: return "key " + c.key_name;
    case ScriptOp::Until: return "until " + script_quoted(c.text) + " " + std::to_string(c.ms);
    case ScriptOp::Expect:
      std::snprintf(head, sizeof head, "expect %d %d ", c.col, c.row);
      return head + script_quoted(c.text);
    case ScriptOp::ExpectAttr:
      std::snprintf(head, sizeof head, "expect-attr %d %d %d %02X", c.col, c.row, c.count, c.attr);
      return head;
    case ScriptOp::ExpectExit: std::snprintf(head, sizeof head, "expect-exit %d %d", c.status, c.ms); return head;
    case ScriptOp::Screen: return "screen";
    case ScriptOp::Attrs: return "attrs";
    case ScriptOp::State: return "state";
    case ScriptOp::Png: return "png " + script_quoted(c.text);
    case ScriptOp::Int:
      // All eight registers are written, whether or not the script named them. With a two-digit
      // vector and four-digit values this takes 6 + 8 * 8 = 70 characters, within head.
      std::snprintf(head, sizeof head, "int %X AX=%X BX=%X CX=%X DX=%X SI=%X DI=%X DS=%X ES=%X", c.vector, c.regs.ax,
                    c.regs.bx, c.regs.cx, c.regs.dx, c.regs.si, c.regs.di, c.regs.ds, c.regs.es);
      return head + script_checks_text(c);
    case ScriptOp::In: std::snprintf(head, sizeof head, "in %X", c.port); return head + script_checks_text(c);
    case ScriptOp::Out: std::snprintf(head, sizeof head, "out %X %X", c.port, c.value); return head;
    case ScriptOp::Peek:
      std::snprintf(head, sizeof head, "peek %X:%X %d", c.address.seg, c.address.off, c.count);
      return head + script_checks_text(c);
    case ScriptOp::Fault: return std::string("fault ") + fault_name(c.fault);
  }
  fail("a command of no known kind");
}

std::string script_text(const ScriptParse& p) {
  std::string out;
  for (const ScriptCommand& c : p.commands) out += command_line(c) + "\n";
  return out;
}

// Sizes are compared first so that the loops can index b by a's size. Order counts, and a byte's
// value must match even where its any flag is set.
bool same_checks(const ScriptCommand& a, const ScriptCommand& b) {
  if (a.expect_registers.size() != b.expect_registers.size() || a.expect_bytes.size() != b.expect_bytes.size())
    return false;
  for (size_t i = 0; i < a.expect_registers.size(); ++i)
    if (a.expect_registers[i].reg != b.expect_registers[i].reg || a.expect_registers[i].value != b.expect_registers[i].value)
      return false;
  for (size_t i = 0; i < a.expect_bytes.size(); ++i)
    if (a.expect_bytes[i].any != b.expect_bytes[i].any || a.expect_bytes[i].value != b.expect_bytes[i].value)
      return false;
  return true;
}

// The line is left out on purpose, as it changes when blank lines vanish in the rewriting. A field
// added to ScriptCommand has to be added here and in command_line, or the round trip does not
// cover it.
bool same_command(const ScriptCommand& a, const ScriptCommand& b) {
  return a.op == b.op && a.ms == b.ms && a.dx == b.dx && a.dy == b.dy && a.col == b.col && a.row == b.row &&
         a.count == b.count && a.attr == b.attr && a.status == b.status && a.buttons == b.buttons &&
         a.key == b.key && a.key_name == b.key_name && a.text == b.text && a.vector == b.vector &&
         a.regs.ax == b.regs.ax && a.regs.bx == b.regs.bx && a.regs.cx == b.regs.cx && a.regs.dx == b.regs.dx &&
         a.regs.si == b.regs.si && a.regs.di == b.regs.di && a.regs.ds == b.regs.ds && a.regs.es == b.regs.es &&
         a.port == b.port && a.value == b.value && a.address == b.address && a.checked == b.checked &&
         same_checks(a, b) && a.fault == b.fault;
}

// The cells a text takes on the screen.
size_t screen_cells(const std::string& text) {
  std::string codes;
  check(utf8_to_cp437(text, codes), "a text the screen cannot hold", text);
  return codes.size();
}

// The checks before the switch apply to every command, so fields that a command does not use must
// hold values in range as well.
void check_values(const ScriptCommand& c) {
  check(c.ms >= 0 && c.ms <= kScriptMaxMs, "milliseconds out of range");
  check(c.col >= 0 && c.col < kColumns && c.row >= 0 && c.row < kRows, "a cell off the screen");
  check(c.dx >= -kMaxCounts && c.dx <= kMaxCounts && c.dy >= -kMaxCounts && c.dy <= kMaxCounts, "counts out of range");
  check(c.status >= 0 && c.status <= kMaxStatus, "exit status out of range");
  // Cells from the position to the bottom right corner, counting on through the following rows:
  // column 70 of row 24 leaves 2000 - 1990 = 10. The checks above keep this between 1 and 2000.
  const int room = kColumns * kRows - (c.row * kColumns + c.col);
  switch (c.op) {
    case ScriptOp::Type:
      // A byte of 80h or more is refused whether char is signed or not: it is either negative or
      // above 7Eh.
      for (char ch : c.text) check(ch >= 0x20 && ch < 0x7F, "a typed text with a character no key types", c.text);
      [[fallthrough]];
    case ScriptOp::Until:
    case ScriptOp::Expect:
      check(!c.text.empty(), "an empty text");
      // Only an expectation has a starting cell, so only its length is limited; for the others it
      // is enough that the text converts.
      if (c.op == ScriptOp::Expect) check(static_cast<int>(screen_cells(c.text)) <= room, "a text that runs off the screen");
      else screen_cells(c.text);
      break;
    case ScriptOp::ExpectAttr: check(c.count >= 1 && c.count <= room, "a cell count that runs off the screen"); break;
    case ScriptOp::Key: check(c.key.scan != 0, "a key with no scan code", c.key_name); break;
    case ScriptOp::Peek:
      check(c.count >= 1 && c.count <= kScriptMaxPeekBytes, "a peek count out of range");
      check(!c.checked || static_cast<int>(c.expect_bytes.size()) == c.count, "a peek that checks another count");
      break;
    case ScriptOp::In: check(!c.checked || c.expect_bytes.size() == 1, "an in that checks other than one byte"); break;
    case ScriptOp::Int: check(!c.checked || !c.expect_registers.empty(), "an int that checks no register"); break;
    case ScriptOp::Png:
      check(!c.text.empty(), "an empty file name");
      // The unsigned type matters: as signed chars, the bytes of a non-ASCII UTF-8 name would be
      // negative and be refused.
      for (unsigned char ch : c.text) check(ch >= 0x20 && ch != 0x7F, "a file name with a control character", c.text);
      break;
    default: break;
  }
}

void check_failure(std::string_view text, const ScriptParse& p) {
  check(p.commands.empty(), "commands kept from a script that failed");
  // An empty text has no lines, so it can never fail to parse. This must come before lines_before
  // and line_at, which rely on the range.
  check(p.error_line >= 1 && p.error_line <= line_count(text), "an error line outside the script");
  check(p.error.rfind("expected ", 0) == 0, "an error that does not say what was expected", p.error);

  ScriptParse before = parse_script(lines_before(text, p.error_line));
  check(before.ok, "a line before the first bad line fails", before.error);

  // Holds only while the parser reads each line without regard to earlier ones and keeps the line
  // number out of the message.
  ScriptParse alone = parse_script(line_at(text, p.error_line));
  check(!alone.ok && alone.error_line == 1 && alone.error == p.error, "the bad line alone fails otherwise", alone.error);
}

void check_success(std::string_view text, const ScriptParse& p) {
  check(p.error_line == 0 && p.error.empty(), "an error on a script that parsed");
  int last_line = 0;
  for (const ScriptCommand& c : p.commands) {
    // Strictly increasing from 0 means at most one command a line; gaps are allowed for lines that
    // yield none.
    check(c.line > last_line && c.line <= line_count(text), "command lines not increasing within the script");
    last_line = c.line;
    check_values(c);
  }

  std::string written = script_text(p);
  ScriptParse again = parse_script(written);
  check(again.ok, "a script written back from its commands fails", again.error);
  check(again.commands.size() == p.commands.size(), "written back, the script has another number of commands");
  // script_text writes one line a command, so command i must come back on line i + 1 whatever its
  // line was in the input.
  for (size_t i = 0; i < p.commands.size(); ++i)
    check(same_command(p.commands[i], again.commands[i]) && again.commands[i].line == static_cast<int>(i + 1),
          "written back, a command reads differently", command_line(p.commands[i]));
  check(script_text(again) == written, "written back twice, the script changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ScriptParse p = parse_script(text);
  if (p.ok)
    check_success(text, p);
  else
    check_failure(text, p);
  return 0;
}
