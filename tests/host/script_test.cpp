/*
 * Checks the parser of the script language, mostly by turning a parsed command back into text and
 * comparing that with a table. describe() writes a command with its arguments, parse_one() takes a
 * single line through parser and describe(), and tables hold either the expected text or the exact
 * error message. Other tests cover line numbers in a whole script, the key and fault names against
 * the constants and configuration they stand for, parsing one line at a time, and arbitrary bytes.
 * Commands are parsed and compared here, not carried out, and the tests share no changing state,
 * so their order does not matter.
 */
#include "script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config.h"
#include "hand.h"

namespace {

// A command as one line of text with every argument its command has, for table comparisons.
std::string describe(const ScriptCommand& c) {
  // A command with expectations is written in two parts: the command itself, then whatever
  // script_checks_text() makes of its checks, so "in 60 -> fa" becomes "in port=0060" followed by
  // " -> FA".
  if (c.checked) {
    ScriptCommand plain = c;
    // Clearing the flag on a copy is what ends the recursion: the inner call skips this branch and
    // reaches the switch. Passing c itself would recurse for ever.
    plain.checked = false;
    return describe(plain) + script_checks_text(c);
  }
  // The longest line formatted here is that of int: "int 33" and eight registers of 8 characters
  // (" ax=0003") make 70, well inside 128. Commands that carry a text of any length build a
  // std::string instead, so that snprintf cannot cut it.
  char buf[128];
  // Each case either fills buf and breaks or returns its own string. There is no default and buf
  // starts unset, so a new ScriptOp needs a case here before a table can use it.
  switch (c.op) {
    case ScriptOp::Wait: std::snprintf(buf, sizeof buf, "wait ms=%d", c.ms); break;
    case ScriptOp::Move: std::snprintf(buf, sizeof buf, "move dx=%d dy=%d ms=%d", c.dx, c.dy, c.ms); break;
    case ScriptOp::Goto: std::snprintf(buf, sizeof buf, "goto col=%d row=%d", c.col, c.row); break;
    case ScriptOp::Press: std::snprintf(buf, sizeof buf, "press buttons=%d", c.buttons); break;
    case ScriptOp::Release: std::snprintf(buf, sizeof buf, "release buttons=%d", c.buttons); break;
    case ScriptOp::Click: std::snprintf(buf, sizeof buf, "click buttons=%d", c.buttons); break;
    case ScriptOp::Type: return "type text=[" + c.text + "]";
    // The key is shown by its ASCII and scan codes rather than its name, so a name mapped to the
    // wrong key shows up: enter must give 0D/1C.
    case ScriptOp::Key: std::snprintf(buf, sizeof buf, "key %02X/%02X", c.key.ascii, c.key.scan); break;
    // The time is written even when the script left it out, which makes the default of 10000 ms
    // visible to the table.
    case ScriptOp::Until: return "until text=[" + c.text + "] ms=" + std::to_string(c.ms);
    case ScriptOp::Expect:
      return "expect col=" + std::to_string(c.col) + " row=" + std::to_string(c.row) + " text=[" + c.text + "]";
    case ScriptOp::ExpectAttr:
      std::snprintf(buf, sizeof buf, "expect-attr col=%d row=%d count=%d attr=%02X", c.col, c.row, c.count, c.attr);
      break;
    case ScriptOp::ExpectExit: std::snprintf(buf, sizeof buf, "expect-exit status=%d ms=%d", c.status, c.ms); break;
    case ScriptOp::Screen: return "screen";
    case ScriptOp::Attrs: return "attrs";
    case ScriptOp::State: return "state";
    case ScriptOp::Int:
      // The registers come out in one fixed order, so lines that set them in different orders can
      // be compared, and a register the line does not name must appear as 0000.
      std::snprintf(buf, sizeof buf, "int %02X ax=%04X bx=%04X cx=%04X dx=%04X si=%04X di=%04X ds=%04X es=%04X", c.vector,
                    c.regs.ax, c.regs.bx, c.regs.cx, c.regs.dx, c.regs.si, c.regs.di, c.regs.ds, c.regs.es);
      break;
    case ScriptOp::In: std::snprintf(buf, sizeof buf, "in port=%04X", c.port); break;
    case ScriptOp::Out: std::snprintf(buf, sizeof buf, "out port=%04X value=%02X", c.port, c.value); break;
    case ScriptOp::Peek:
      std::snprintf(buf, sizeof buf, "peek %04X:%04X count=%d", c.address.seg, c.address.off, c.count);
      break;
    case ScriptOp::Png: return "png file=[" + c.text + "]";
    // The fault is written as the number of its enumerator, so reordering Fault changes the
    // expected text of the fault rows.
    case ScriptOp::Fault: std::snprintf(buf, sizeof buf, "fault %d", static_cast<int>(c.fault)); break;
  }
  return buf;
}

// Turns every outcome into a string, a refusal or a wrong number of commands included, so that a
// table row needs a single comparison and its failure shows what came back instead.
std::string parse_one(const std::string& line) {
  ScriptParse p = parse_script(line);
  if (!p.ok) return "error: " + p.error;
  // Guards the index below: a blank or comment line parses well but yields no command, and would
  // come back as "commands: 0".
  if (p.commands.size() != 1) return "commands: " + std::to_string(p.commands.size());
  return describe(p.commands[0]);
}

TEST(ScriptParse, GoodLines) {
  struct Case {
    const char* line;
    const char* parsed;
  };
  // Many rows sit on a limit: 3600000 ms, 32767 counts either way, column 79 and row 24, 2000
  // cells (80 x 25), 256 bytes. Checks keep the order they were written in: CF comes out first in
  // the INT 15h row and last in the INT 1Ah row. A text is compared after its escapes are resolved
  // and is still UTF-8. The parser accepts a peek that starts at offset FFFE and counts 3 bytes,
  // past the end of the segment.
  const Case cases[] = {
      {"wait 0", "wait ms=0"},
      {"wait 3600000", "wait ms=3600000"},
      {"wait 007", "wait ms=7"},
      {"move 10 -5", "move dx=10 dy=-5 ms=0"},
      {"move -32767 +32767 250", "move dx=-32767 dy=32767 ms=250"},
      {"goto 0 0", "goto col=0 row=0"},
      {"goto 79 24", "goto col=79 row=24"},
      {"press left", "press buttons=1"},
      {"release right", "release buttons=2"},
      {"click middle", "click buttons=4"},
      {"type \"12 ab\"", "type text=[12 ab]"},
      {"key enter", "key 0D/1C"},
      {"until \"EXIT\"", "until text=[EXIT] ms=10000"},
      {"until \"EXIT\" 500", "until text=[EXIT] ms=500"},
      {"expect 3 4 \"Left\"", "expect col=3 row=4 text=[Left]"},
      {"expect 79 24 \"x\"", "expect col=79 row=24 text=[x]"},
      {"expect 0 0 \"ab\"", "expect col=0 row=0 text=[ab]"},
      {"expect-attr 0 0 2000 1e", "expect-attr col=0 row=0 count=2000 attr=1E"},
      {"expect-attr 79 24 1 F0", "expect-attr col=79 row=24 count=1 attr=F0"},
      {"expect-exit 0", "expect-exit status=0 ms=10000"},
      {"expect-exit 255 20", "expect-exit status=255 ms=20"},
      {"screen", "screen"},
      {"attrs", "attrs"},
      {"state", "state"},
      // blanks, tabs, comments and line ends
      {"  \twait\t 5  ", "wait ms=5"},
      {"wait 5 # a comment", "wait ms=5"},
      {"wait 5#comment", "wait ms=5"},
      {"wait 5\r", "wait ms=5"},
      {"expect 0 0 \"a#b\" # the # inside quotes is text", "expect col=0 row=0 text=[a#b]"},
      // escapes and UTF-8
      {R"(type "say \"hi\"")", "type text=[say \"hi\"]"},
      {R"(until "a\\b")", "until text=[a\\b] ms=10000"},
      {"until \"╔═══╗ ░▒▓ é ☺\"", "until text=[╔═══╗ ░▒▓ é ☺] ms=10000"},
      // the console: hex, registers in any order and either case, the others zero
      {"int 33", "int 33 ax=0000 bx=0000 cx=0000 dx=0000 si=0000 di=0000 ds=0000 es=0000"},
      {"int 15 AX=C206 BX=0", "int 15 ax=C206 bx=0000 cx=0000 dx=0000 si=0000 di=0000 ds=0000 es=0000"},
      {"int 1a es=ffff di=1 si=2 dx=3 cx=4 ds=5 bx=6 ax=7",
       "int 1A ax=0007 bx=0006 cx=0004 dx=0003 si=0002 di=0001 ds=0005 es=FFFF"},
      {"int 0", "int 00 ax=0000 bx=0000 cx=0000 dx=0000 si=0000 di=0000 ds=0000 es=0000"},
      {"in 60", "in port=0060"},
      {"in 3dA", "in port=03DA"},
      {"out 64 D4", "out port=0064 value=D4"},
      {"out ffff 0", "out port=FFFF value=00"},
      {"peek F000:FFFE 2", "peek F000:FFFE count=2"},
      {"peek 40:0 256", "peek 0040:0000 count=256"},
      {"png docs/main-screen.png", "png file=[docs/main-screen.png]"},
      {"png \"my screens/a #1.png\"", "png file=[my screens/a #1.png]"},
      // expectations on the answers: words padded, halves, the carry, either case, any order
      {"int 33 AX=3 -> cx=140 DX=0060", "int 33 ax=0003 bx=0000 cx=0000 dx=0000 si=0000 di=0000 ds=0000 es=0000 -> "
                                        "CX=0140 DX=0060"},
      {"int 15 AX=C206 BX=0 -> CF=0 AH=0 bl=20 CL=2 DH=0 DL=64 ES=0 SI=0 DI=0",
       "int 15 ax=C206 bx=0000 cx=0000 dx=0000 si=0000 di=0000 ds=0000 es=0000 -> CF=0 AH=00 BL=20 CL=02 DH=00 "
       "DL=64 ES=0000 SI=0000 DI=0000"},
      {"int 1a -> AH=1 AL=2 CF=1 # halves of one register", "int 1A ax=0000 bx=0000 cx=0000 dx=0000 si=0000 di=0000 "
                                                           "ds=0000 es=0000 -> AH=01 AL=02 CF=1"},
      {"in 60 -> fa", "in port=0060 -> FA"},
      {"peek 0040:0017 2 -> 00 0", "peek 0040:0017 count=2 -> 00 00"},
      {"peek F000:FFFE 3 -> FC ?? 1", "peek F000:FFFE count=3 -> FC ?? 01"},
      {"fault none", "fault 0"},
      {"fault ps2-silent", "fault 1"},
      {"fault rtc-no-alarm", "fault 4"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the script line is
  // printed to tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(parse_one(c.line), c.parsed) << c.line;
}

// DS is absent from this list although int can set it: a check such as "-> DS=0" is refused, which
// a row below holds to. The text is shared because several rows end in it; it must match the
// parser's wording to the letter.
constexpr const char* kCheck =
    "a register to check as NAME=value (AX, BX, CX, DX, SI, DI or ES with one to four hex digits; AH, AL, BH, BL, CH, "
    "CL, DH or DL with one or two; CF=0 or CF=1)";
// Spells out every fault name the command takes, so adding or renaming a fault changes this
// message too.
constexpr const char* kFault = "a fault (none, ps2-silent, ps2-resend, rtc-alarm or rtc-no-alarm)";

TEST(ScriptParse, BadLinesSayWhatWasExpectedAndWhatWasFound) {
  struct Case {
    // Strings that own their text, not pointers as in the table above: the rows using kCheck and
    // kFault join pieces at run time, and a pointer into such a temporary would dangle once the
    // row was built.
    std::string line;
    std::string error;
  };
  // Messages read "expected X after Y, found Z", where Y repeats the accepted words as typed. A
  // word that is no number is told what kind of number was wanted; a number out of bounds is also
  // told the range. That range can depend on earlier words: from column 70 of row 24, 24 * 80 + 70
  // = 1990 cells lie before the start, so 10 of 2000 remain and 11 is refused. The bytes C1 81 are
  // an overlong form of 'A', which UTF-8 forbids. In '?\?' the backslash avoids a trigraph.
  const Case cases[] = {
      {"wait abc", "expected a number of milliseconds after wait, found 'abc'"},
      {"wait", "expected a number of milliseconds after wait, found the end of the line"},
      {"wait -1", "expected a number of milliseconds after wait, found '-1'"},
      {"wait 3600001", "expected a number of milliseconds from 0 to 3600000 after wait, found '3600001'"},
      {"wait 99999999999999999999", "expected a number of milliseconds from 0 to 3600000 after wait, found '99999999999999999999'"},
      {"wait aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",  // long tokens are cut in messages
       "expected a number of milliseconds after wait, found 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'"},
      {"wait 1.5", "expected a number of milliseconds after wait, found '1.5'"},
      {"wait 0x10", "expected a number of milliseconds after wait, found '0x10'"},
      {"wait \"5\"", "expected a number of milliseconds after wait, found \"5\""},
      {"wait 5 6", "expected the end of the line after wait 5, found '6'"},
      {"move 1", "expected a number of counts after move 1, found the end of the line"},
      {"move 1 32768", "expected a number of counts from -32767 to 32767 after move 1, found '32768'"},
      {"move - 1", "expected a number of counts after move, found '-'"},
      {"move 1 2 -3", "expected a number of milliseconds after move 1 2, found '-3'"},
      {"goto 80 0", "expected a column from 0 to 79 after goto, found '80'"},
      {"goto 0 25", "expected a row from 0 to 24 after goto 0, found '25'"},
      {"click both", "expected a button (left, right or middle) after click, found 'both'"},
      {"press Left", "expected a button (left, right or middle) after press, found 'Left'"},
      {"key return", "expected a key name (enter, esc, space, backspace, tab, up, down, left, right, home, end, "
                     "f1 to f10, ctrl-c or ctrl-break) after key, found 'return'"},
      {"key f11", "expected a key name (enter, esc, space, backspace, tab, up, down, left, right, home, end, "
                  "f1 to f10, ctrl-c or ctrl-break) after key, found 'f11'"},
      {"type abc", "expected a text in double quotes after type, found 'abc'"},
      {"type \"\"", "expected a text in double quotes that is not empty after type, found \"\""},
      {"type \"é\"", "expected characters a key types (printable ASCII; key NAME for the others) after type, found 'é'"},
      {"until \"€\"", "expected characters of code page 437 after until, found '€', which it lacks"},
      {"until \"😀\"", "expected characters of code page 437 after until, found '😀', which it lacks"},
      {"until \"a\tb\"", "expected printable characters in the text after until, found the control character 09h"},
      {"until \"\xC3\"", "expected UTF-8 text after until, found a byte that is not UTF-8 in \"\\xC3\""},
      {"until \"\xC1\x81\"", "expected UTF-8 text after until, found a byte that is not UTF-8 in \"\\xC1\\x81\""},
      {"until \"x\" 5 5", "expected the end of the line after until \"x\" 5, found '5'"},
      {"until \"abc", "expected a closing double quote, found the end of the line"},
      {R"(until "a\nb")", R"(expected \" or \\ after a backslash in a text, found '\n')"},
      {R"(until "a\)", R"(expected \" or \\ after a backslash in a text, found the end of the line)"},
      {"until \"a\"b", "expected a space after the closing double quote of \"a\", found 'b'"},
      {"expect 0 0", "expected a text in double quotes after expect 0 0, found the end of the line"},
      {"expect 78 24 \"abc\"", "expected a text of at most 2 characters (it must fit the screen) after expect 78 24 \"abc\", found 3"},
      {"expect-attr 0 0 0 07", "expected a count of cells that fits the screen from 1 to 2000 after expect-attr 0 0, found '0'"},
      {"expect-attr 70 24 11 07", "expected a count of cells that fits the screen from 1 to 10 after expect-attr 70 24, found '11'"},
      {"expect-attr 0 0 1 7", "expected an attribute of two hex digits after expect-attr 0 0 1, found '7'"},
      {"expect-attr 0 0 1 0G", "expected an attribute of two hex digits after expect-attr 0 0 1, found '0G'"},
      {"expect-exit 256", "expected an exit status from 0 to 255 after expect-exit, found '256'"},
      {"expect-exit", "expected an exit status after expect-exit, found the end of the line"},
      {"screen now", "expected the end of the line after screen, found 'now'"},
      {"Wait 5", "expected a command (wait, move, goto, press, release, click, type, key, until, expect, expect-attr, "
                 "expect-exit, screen, attrs, state, int, in, out, peek, fault or png), found 'Wait'"},
      {"\"wait\" 5", "expected a command (wait, move, goto, press, release, click, type, key, until, expect, expect-attr, "
                     "expect-exit, screen, attrs, state, int, in, out, peek, fault or png), found \"wait\""},
      // the console
      {"int", "expected an interrupt number of one or two hex digits (33 for INT 33h) after int, found the end of the line"},
      {"int 133", "expected an interrupt number of one or two hex digits (33 for INT 33h) after int, found '133'"},
      {"int 33h", "expected an interrupt number of one or two hex digits (33 for INT 33h) after int, found '33h'"},
      {"int 0x33", "expected an interrupt number of one or two hex digits (33 for INT 33h) after int, found '0x33'"},
      {"int 33 BP=0000", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) "
                         "or -> after int 33, found 'BP=0000'"},
      {"int 33 AX=12345", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) "
                          "or -> after int 33, found 'AX=12345'"},
      {"int 33 AX=00G0", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) "
                         "or -> after int 33, found 'AX=00G0'"},
      {"int 33 AX=", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) "
                     "or -> after int 33, found 'AX='"},
      {"int 33 AX 0000", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) "
                         "or -> after int 33, found 'AX'"},
      {"int 33 AX=3 ->CX=0", "expected a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex "
                             "digits) or -> after int 33 AX=3, found '->CX=0'"},
      {"int 33 AX=0003 ax=4", "expected each register once after int 33 AX=0003, found a second AX in 'ax=4'"},
      {"in", "expected a port of one to four hex digits after in, found the end of the line"},
      {"in 10000", "expected a port of one to four hex digits after in, found '10000'"},
      {"in 60 61", "expected the end of the line or -> after in 60, found '61'"},
      {"out 60", "expected a byte of one or two hex digits after out 60, found the end of the line"},
      {"out 60 100", "expected a byte of one or two hex digits after out 60, found '100'"},
      {"peek B800 4", "expected an address SSSS:OOOO in hex (B800:0000) after peek, found 'B800'"},
      {"peek B800:10000 4", "expected an address SSSS:OOOO in hex (B800:0000) after peek, found 'B800:10000'"},
      {"peek :0 4", "expected an address SSSS:OOOO in hex (B800:0000) after peek, found ':0'"},
      {"peek B800:0", "expected a count of bytes after peek B800:0, found the end of the line"},
      {"peek B800:0 0", "expected a count of bytes from 1 to 256 after peek B800:0, found '0'"},
      {"peek B800:0 257", "expected a count of bytes from 1 to 256 after peek B800:0, found '257'"},
      {"peek B800:0 1F", "expected a count of bytes after peek B800:0, found '1F'"},
      // expectations
      {"int 33 ->", std::string("expected ") + kCheck + " after int 33 ->, found the end of the line"},
      {"int 33 -> DS=0", std::string("expected ") + kCheck + " after int 33 ->, found 'DS=0'"},
      {"int 33 -> AH=100", std::string("expected ") + kCheck + " after int 33 ->, found 'AH=100'"},
      {"int 33 -> CF=2", std::string("expected ") + kCheck + " after int 33 ->, found 'CF=2'"},
      {"int 33 -> AX=1 -> BX=2", std::string("expected ") + kCheck + " after int 33 -> AX=1, found '->'"},
      {"int 33 -> \"AX=1\"", std::string("expected ") + kCheck + " after int 33 ->, found \"AX=1\""},
      {"int 33 -> CX=1 cx=2", "expected each register once after int 33 -> CX=1, found a second CX in 'cx=2'"},
      {"int 33 -> DL=1 DX=2", "expected each register once after int 33 -> DL=1, found DX beside DL in 'DX=2'"},
      {"int 33 -> BX=1 BH=2", "expected each register once after int 33 -> BX=1, found BH beside BX in 'BH=2'"},
      {"in 60 ->", "expected a byte of one or two hex digits after in 60 ->, found the end of the line"},
      {"in 60 -> ??", "expected a byte of one or two hex digits after in 60 ->, found '?\?'"},
      {"in 60 -> FA FA", "expected the end of the line (1 byte to check) after in 60 -> FA, found 'FA'"},
      {"in 60 FA", "expected the end of the line or -> after in 60, found 'FA'"},
      {"peek 0:0 2 -> 00", "expected 2 bytes, each one or two hex digits or ?? after peek 0:0 2 -> 00, found the end of "
                           "the line"},
      {"peek 0:0 1 -> 100", "expected a byte of one or two hex digits or ?? after peek 0:0 1 ->, found '100'"},
      {"peek 0:0 1 -> 0 0", "expected the end of the line (1 byte to check) after peek 0:0 1 -> 0, found '0'"},
      {"out 60 FA -> FA", "expected the end of the line after out 60 FA, found '->'"},
      {"fault", std::string("expected ") + kFault + " after fault, found the end of the line"},
      {"fault ps2-slow", std::string("expected ") + kFault + " after fault, found 'ps2-slow'"},
      {"fault none now", "expected the end of the line after fault none, found 'now'"},
      {"png", "expected a file name after png, found the end of the line"},
      {"png \"\"", "expected a file name after png, found \"\""},
      {"png a.png b.png", "expected the end of the line after png a.png, found 'b.png'"},
  };
  for (const Case& c : cases) {
    ScriptParse p = parse_script(c.line);
    EXPECT_FALSE(p.ok) << c.line;
    EXPECT_EQ(p.error_line, 1) << c.line;
    // The whole message is compared, not a part of it, so a change of wording in the parser has to
    // be made in this table as well.
    EXPECT_EQ(p.error, c.error) << c.line;
  }
}

TEST(ScriptParse, WholeScriptKeepsLineNumbersAndStopsAtTheFirstBadLine) {
  ScriptParse good = parse_script("# a script\n\nwait 10\n   \n  # indented comment\nscreen\nexpect-exit 0");
  ASSERT_TRUE(good.ok) << good.error;
  // ASSERT, because the lines below index the commands and would read past the end of a shorter
  // list.
  ASSERT_EQ(good.commands.size(), 3u);
  EXPECT_EQ(good.commands[0].line, 3);
  EXPECT_EQ(good.commands[1].line, 6);
  EXPECT_EQ(good.commands[2].line, 7);

  ScriptParse bad = parse_script("wait 1\r\nwait 2\r\nwiat 3\r\nwait x\r\n");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error_line, 3);
  // The two good commands before the bad line are dropped too, so a caller that gets an error
  // holds no half script it could start to run.
  EXPECT_TRUE(bad.commands.empty());

  // A script with nothing to do is valid: no text at all, or blank and comment lines alone.
  EXPECT_TRUE(parse_script("").ok);
  EXPECT_TRUE(parse_script("\n\n#\n").ok);
}

TEST(ScriptParse, EveryKeyName) {
  struct Case {
    const char* name;
    PcKey key;
  };
  // The expected keys are the shared constants of the keys namespace, so this table checks that a
  // name picks the right constant, not which codes that constant holds.
  const Case cases[] = {
      {"enter", keys::kEnter}, {"esc", keys::kEsc},       {"space", keys::kSpace},
      {"backspace", keys::kBackspace}, {"tab", keys::kTab}, {"up", keys::kUp},
      {"down", keys::kDown},   {"left", keys::kLeft},     {"right", keys::kRight},
      {"home", keys::kHome},   {"end", keys::kEnd},       {"f1", keys::function_key(1)},
      {"f2", keys::function_key(2)}, {"f3", keys::function_key(3)}, {"f4", keys::function_key(4)},
      {"f5", keys::function_key(5)}, {"f6", keys::function_key(6)}, {"f7", keys::function_key(7)},
      {"f8", keys::function_key(8)}, {"f9", keys::function_key(9)}, {"f10", keys::function_key(10)},
      {"ctrl-c", keys::kCtrlC}, {"ctrl-break", keys::kCtrlBreak},
  };
  for (const Case& c : cases) {
    ScriptParse p = parse_script(std::string("key ") + c.name);
    // ASSERT stops the test here on a refused name, since commands[0] below exists after a
    // successful parse of a key line.
    ASSERT_TRUE(p.ok) << c.name << ": " << p.error;
    EXPECT_EQ(p.commands[0].key, c.key) << c.name;
    // The name is kept beside the key as the script spelled it.
    EXPECT_EQ(p.commands[0].key_name, c.name);
  }
  // Ties the table to the parser's own list: a key name added there without a row here makes the
  // sizes differ and the test fail.
  EXPECT_EQ(script_key_names().size(), std::size(cases));
}

// The fault command takes the names ZEM_FAULT takes, for the same faults.
TEST(ScriptParse, FaultNamesAreThoseOfTheConfiguration) {
  // The entry for no fault has to come first in the list, not merely be somewhere in it.
  ASSERT_EQ(script_fault_names().front().fault, Fault::None);
  for (const ScriptFaultName& f : script_fault_names()) {
    // A fresh configuration for each name, so that a fault set in one pass cannot make the next
    // one succeed.
    HostConfig config;
    std::string error;
    // No fault is the one name that differs: a script says "none", while the environment gives an
    // empty value. The loop therefore passes "ZEM_FAULT=" for it and, for example,
    // "ZEM_FAULT=ps2-silent" for another.
    std::string value = f.fault == Fault::None ? "" : f.name;
    ASSERT_TRUE(config_from_environment({"ZEM_FAULT=" + value}, config, error)) << f.name << ": " << error;
    EXPECT_EQ(config.pc.fault, f.fault) << f.name;
  }
}

// Standard input at a prompt is parsed a line at a time: the line number is the caller's, and a
// blank or comment line is no command.
TEST(ScriptParse, OneLineAtATime) {
  // The 7 is handed in by the caller and must come back in the command, as a single line cannot
  // tell its own position. The comment and the trailing CR are left out just as in a whole script.
  ScriptParse p = parse_script_line("int 33 AX=0003   # position\r", 7);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].line, 7);
  EXPECT_EQ(p.commands[0].regs.ax, 0x0003);

  // Success does not promise a command: a line with only a comment is ok and leaves the list
  // empty, so a caller has to check that before it takes the first one.
  EXPECT_TRUE(parse_script_line("   # nothing", 8).ok);
  EXPECT_TRUE(parse_script_line("   # nothing", 8).commands.empty());

  // AX given twice is refused here as in a whole script, with the caller's number 9 as the error
  // line and no command left behind.
  ScriptParse bad = parse_script_line("int 33 AX=3 AX=4", 9);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error_line, 9);
  EXPECT_TRUE(bad.commands.empty());
}

// Bytes no script should hold still end in a clean error or a clean parse, never a crash.
TEST(ScriptParse, ArbitraryBytesNeverCrash) {
  std::string junk;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits. The
    // byte is taken from bits 16 to 23, because the lowest bits of such a generator repeat after a
    // short period.
    seed = seed * 1103515245u + 12345u;
    junk += static_cast<char>(seed >> 16);
    // A line feed and a double quote after every 37th byte, beginning with the first, break the
    // junk into many lines that open with a quote, so text parsing gets its share of odd bytes.
    if (i % 37 == 0) junk += "\n\"";
  }
  ScriptParse p = parse_script(junk);
  // Either outcome is accepted, but a refusal without a message is not.
  if (!p.ok) {
    EXPECT_FALSE(p.error.empty());
  }
  // The length is given because a string built from the literal alone would end at the NUL. The 7
  // bytes are the six of "wait 1" and the NUL itself.
  ScriptParse nul = parse_script(std::string("wait 1\0", 7));
  EXPECT_FALSE(nul.ok);
  // The NUL neither ends the line nor counts as a blank: it stays part of the word after wait,
  // which is then no number, and the message shows it as \x00 so that the error remains printable.
  EXPECT_EQ(nul.error, "expected a number of milliseconds after wait, found '1\\x00'");
}

}  // namespace
