// The terminal input parser: tables of byte streams and the events they give, each fed whole,
// split at every position and byte by byte (a sequence split across reads decodes the same),
// garbage dropped without effect, and the mapping of decoded keys to PC keys and host keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hand.h"
#include "terminal_input.h"
#include "terminal_pointer.h"

namespace {

// Flattens an event to one line of text, so the tables below can state what they expect as plain
// strings and a failure prints something readable. Modifiers are appended in the fixed order
// shift, alt, ctrl, then " ~p" for pasted input, and an expected string must use the same order.
// Only Key and Mouse events show them; the other kinds return without the suffix.
std::string describe(const InputEvent& e) {
  using K = InputEvent::Kind;
  // Indexed by the integer value of TermKey, so the names must stand in the order of that enum;
  // adding or moving a key there means changing this list too. Char and Function are handled in
  // branches of their own before the lookup.
  static const char* const kKeyNames[] = {"Char", "Enter", "Backspace", "Tab",    "BackTab", "Esc",
                                          "Up",   "Down",  "Left",      "Right",  "Home",    "End",
                                          "Insert", "Delete", "PageUp", "PageDown", "F"};
  char text[96];
  std::string mods;
  if (e.mods & term_mod::kShift) mods += " +shift";
  if (e.mods & term_mod::kAlt) mods += " +alt";
  if (e.mods & term_mod::kCtrl) mods += " +ctrl";
  if (e.pasted) mods += " ~p";
  switch (e.kind) {
    case K::Key:
      if (e.key == TermKey::Char) {
        // Control codes are shown in caret form by adding 0x40: 0x03 becomes "^C" and 0x1C becomes
        // "^\". From 0x7F up the code point is printed in hex, which keeps the expected strings
        // plain ASCII.
        if (e.ch < 0x20)
          std::snprintf(text, sizeof text, "char ^%c", static_cast<char>(e.ch + 0x40));
        else if (e.ch < 0x7F)
          std::snprintf(text, sizeof text, "char %c", static_cast<char>(e.ch));
        else
          std::snprintf(text, sizeof text, "char U+%X", e.ch);
      } else if (e.key == TermKey::Function) {
        std::snprintf(text, sizeof text, "key F%d", e.number);
      } else {
        std::snprintf(text, sizeof text, "key %s", kKeyNames[static_cast<int>(e.key)]);
      }
      return text + mods;
    case K::Mouse: {
      // Indexed by the integer value of the event's action, so the order here must follow that
      // enum as well.
      static const char* const kActions[] = {"press", "release", "motion", "wheel"};
      std::snprintf(text, sizeof text, "mouse %s %d %d,%d", kActions[static_cast<int>(e.action)], e.button, e.x, e.y);
      return text + mods;
    }
    case K::FocusIn: return "focus in";
    case K::FocusOut: return "focus out";
    case K::ModeReport: std::snprintf(text, sizeof text, "mode %d=%d", e.mode, e.value); return text;
    case K::CellSize: std::snprintf(text, sizeof text, "cell %dx%d", e.cell_w, e.cell_h); return text;
    case K::DeviceAttributes: return "da";
    // A kind without a case of its own still gives visible text, so an unexpected event makes the
    // comparison fail instead of vanishing from the output.
    default: return "?";
  }
}

std::string describe_all(const std::vector<InputEvent>& events) {
  std::string out;
  // The separator goes before every event but the first, so an empty list gives "". A row that
  // expects "" therefore asserts that no event came out at all.
  for (const InputEvent& e : events) out += (out.empty() ? "" : " | ") + describe(e);
  return out;
}

// Feeds the chunks in turn, then lets the escape time-out pass.
std::string decode(const std::vector<std::string>& chunks) {
  // A new parser for each call, so nothing held back or half decoded by one row can reach the
  // next.
  InputParser parser;
  std::vector<InputEvent> events;
  for (const std::string& c : chunks) parser.feed(c, events);
  // Without this flush a lone ESC would stay held, since it could still begin a sequence. The
  // flush turns it into the Esc key, while an unfinished sequence such as ESC [ 1 ; gives no
  // event.
  parser.flush(events);
  return describe_all(events);
}

// One byte stream and the text describe_all must give for it. The bytes are built from string
// literals, so a NUL inside a row would end it early.
struct Row {
  const char* name;
  std::string bytes;
  const char* events;
};

const std::vector<Row>& rows() {
  // A hex escape takes in every hex digit after it, so "\x1b" "a" is written in two pieces;
  // joined, the a would become part of the escape. In the SGR mouse rows the first number is a
  // sum: 4, 8 and 16 are shift, alt and ctrl, 32 marks motion and 64 the wheel, so 35 is motion
  // with button value 3. X10 reports add 32 to each value instead, so "!" (33) is coordinate 1.
  static const std::vector<Row> kRows = {
      {"lone Esc after the time-out", "\x1b", "key Esc"},
      {"Esc Esc", "\x1b\x1b[A", "key Esc | key Up"},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", "key Up | key Down | key Right | key Left"},
      {"application cursor keys", "\x1bOA\x1bOD", "key Up | key Left"},
      {"modified cursor key", "\x1b[1;5A\x1b[1;2D", "key Up +ctrl | key Left +shift"},
      {"F1 four ways", "\x1bOP\x1b[11~\x1b[[A\x1b[1;2P", "key F1 | key F1 | key F1 | key F1 +shift"},
      {"F5 to F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", "key F5 | key F6 | key F10 | key F11 | key F12"},
      {"Home four ways", "\x1b[H\x1bOH\x1b[1~\x1b[7~", "key Home | key Home | key Home | key Home"},
      {"End three ways", "\x1b[F\x1b[4~\x1b[8~", "key End | key End | key End"},
      {"editing block", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;5~", "key Insert | key Delete | key PageUp | key PageDown | key Delete +ctrl"},
      {"C0 keys", "\x7f\x08\r\t\x1b[Z\x03\x1a\x1c\x1d\n",
       "key Backspace | key Backspace | key Enter | key Tab | key BackTab +shift | char ^C | char ^Z | char ^\\ | char ^] | char ^J"},
      {"Alt+letter", "\x1b" "a\x1b\x7f", "char a +alt | key Backspace +alt"},
      {"text and UTF-8", "a\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80", "char a | char U+E9 | char U+2500 | char U+1F600"},
      {"SGR press and release", "\x1b[<0;1;1M\x1b[<0;80;25m", "mouse press 0 1,1 | mouse release 0 80,25"},
      {"SGR middle and right", "\x1b[<1;11;5M\x1b[<1;11;5m\x1b[<2;11;5M\x1b[<2;11;5m",
       "mouse press 1 11,5 | mouse release 1 11,5 | mouse press 2 11,5 | mouse release 2 11,5"},
      {"SGR motion", "\x1b[<35;10;5M\x1b[<32;10;5M\x1b[<34;10;5M",
       "mouse motion 3 10,5 | mouse motion 0 10,5 | mouse motion 2 10,5"},
      {"SGR wheel; sideways release ignored", "\x1b[<64;3;3M\x1b[<65;3;3M\x1b[<66;3;3m",
       "mouse wheel 0 3,3 | mouse wheel 1 3,3"},
      {"SGR modifiers", "\x1b[<4;5;5M\x1b[<8;5;5M\x1b[<16;5;5M",
       "mouse press 0 5,5 +shift | mouse press 0 5,5 +alt | mouse press 0 5,5 +ctrl"},
      {"SGR pixels beyond the window", "\x1b[<32;-302;-302M\x1b[<0;1277;999M",
       "mouse motion 0 -302,-302 | mouse press 0 1277,999"},
      {"X10 press and release", "\x1b[M !!\x1b[M#!!", "mouse press 0 1,1 | mouse release 3 1,1"},
      {"focus", "\x1b[I\x1b[O", "focus in | focus out"},
      {"probe replies", "\x1b[?1016;2$y\x1b[?2026;0$y\x1b[6;20;9t\x1b[?62;22c",
       "mode 1016=2 | mode 2026=0 | cell 9x20 | da"},
      {"bracketed paste is text", "\x1b[200~\x1b[A\r\x1b[201~x",
       "key Esc ~p | char [ ~p | char A ~p | key Enter ~p | char x"},
      {"pasted line ends", "\x1b[200~a\r\nb\nc\x01\x1b[201~", "char a ~p | key Enter ~p | char b ~p | key Enter ~p | char c ~p"},
      // Garbage: dropped whole, and the bytes after it decode as usual.
      {"SGR report with a field missing", "\x1b[<0;5Ma", "char a"},
      {"SGR report cut by a stray byte", "\x1b[<0;5\x01" "b", "char ^A | char b"},
      {"unknown CSI", "\x1b[99;99Xa\x1b[?25h\x1b[>0cb", "char a | char b"},
      {"CSI with too many parameters", "\x1b[1;2;3;4;5;6~a", "char a"},
      {"unknown SS3", "\x1bOza", "char a"},
      {"SS3 cut by the next report or a control key", "\x1bO\x1b[<0;5;6M\x1bO\r", "mouse press 0 5,6 | key Enter"},
      {"invalid UTF-8", "\xff\x80\xc3(\xe0\x80\x80\xed\xa0\x80z", "char ( | char z"},
      {"CSI cut by a control byte", "\x1b[12\x1b[B", "key Down"},
      {"incomplete sequence at the time-out", "\x1b[1;", ""},
  };
  return kRows;
}

// Each row must give the same events however its bytes are cut into reads. No time-out passes
// between the pieces, because decode flushes only after the last one; pauses inside a sequence
// have their own test below.
TEST(TerminalInput, TableWholeSplitAndByteByByte) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode({row.bytes}), row.events);
    // Runs from 1 to size - 1 so that both pieces hold at least one byte; a one-byte row skips the
    // loop.
    for (size_t k = 1; k < row.bytes.size(); ++k) {
      SCOPED_TRACE("split at " + std::to_string(k));
      EXPECT_EQ(decode({row.bytes.substr(0, k), row.bytes.substr(k)}), row.events);
    }
    std::vector<std::string> bytes;
    for (char c : row.bytes) bytes.emplace_back(1, c);
    EXPECT_EQ(decode(bytes), row.events) << "byte by byte";
  }
}

// The parser's four answers, as the decoders give them.
TEST(TerminalInput, ParseResults) {
  // Calls the single-step parse function directly, without InputParser's buffering. For Complete
  // and Invalid, used is the number of bytes to step over: the malformed report ESC [ < 0 ; 5 M
  // counts 7, its final M included, so none of it is left to be read as text.
  struct Case {
    std::string bytes;
    ParseResult result;
    size_t used;
  } cases[] = {
      {"\x1b[<0;10;5M", ParseResult::Complete, 10},
      {"\x1b[<0;10", ParseResult::Partial, 0},
      {"\x1b", ParseResult::Partial, 0},
      {"\xe2\x94", ParseResult::Partial, 0},
      {"\x1b[<0;5M", ParseResult::Invalid, 7},
      {"\x1b[99X", ParseResult::Invalid, 5},
      {"\x80", ParseResult::Invalid, 1},
  };
  for (const Case& c : cases) {
    InputEvent e;
    // Starts at a value no row expects, so a call that reports Complete or Invalid without setting
    // used fails the comparison.
    size_t used = 99;
    EXPECT_EQ(parse_terminal_input(c.bytes, false, e, used), c.result) << describe_all({e});
    // For Partial the count is not compared, so the 0 in those rows only fills the field.
    if (c.result != ParseResult::Partial) {
      EXPECT_EQ(used, c.used);
    }
  }
}

// Reads with time-outs between them: in `steps`, "|" is a time-out (the parser flushed). A
// sequence cut by a slow link is dropped whole, its late rest too, and never typed as keys; the
// keys after it decode as usual.
TEST(TerminalInput, TimeOutsAndTheRestOfACutSequence) {
  // A row is a script of reads and time-outs run on one parser. Nothing is flushed after the last
  // step, so hold_at_end shows what the parser is still waiting for: a lone ESC gives no event yet
  // and leaves InputHold::Esc.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* events;
    InputHold hold_at_end;
  } cases[] = {
      {"a mouse report split by a pause", {"\x1b[<35;4", "|", "2;12M", "\x1b[A"}, "key Up", InputHold::None},
      {"split before its final", {"\x1b[<0;10;5", "|", "M5"}, "char 5", InputHold::None},
      {"split after ESC [", {"\x1b[", "|", "<35;42;12M", "x"}, "char x", InputHold::None},
      {"split after the ESC", {"\x1b", "|", "[<35;42;12M", "7"}, "key Esc | char 7", InputHold::None},
      {"split after the ESC, the rest in pieces", {"\x1b", "|", "[", "<35;4", "2;12M"}, "key Esc", InputHold::None},
      {"a cursor key split", {"\x1b[1;", "|", "5A", "b"}, "char b", InputHold::None},
      {"an SS3 key split", {"\x1bO", "|", "P", "c"}, "char c", InputHold::None},
      {"the rest never comes: a key ends the remnant", {"\x1b[<35;4", "|", "\r"}, "key Enter", InputHold::None},
      {"a remnant lasts until its own time-out", {"\x1b[<35;4", "|", "2;1", "|", "2M"}, "char 2 | char M", InputHold::None},
      {"Esc then a typed [", {"\x1b", "|", "[", "|"}, "key Esc | char [", InputHold::None},
      {"Esc then [ and a letter", {"\x1b", "|", "[a"}, "key Esc | char [ | char a", InputHold::None},
      {"held: a lone ESC", {"\x1b"}, "", InputHold::Esc},
      {"held: a started report", {"\x1b[<0;1"}, "", InputHold::Sequence},
      {"held: after a cut", {"\x1b[<0;1", "|"}, "", InputHold::Remnant},
      {"held: a report's late rest", {"\x1b[<0;1", "|", "0;"}, "", InputHold::Remnant},
      {"a malformed report is dropped whole", {"\x1b[<35;4x2;12Mz"}, "char z", InputHold::None},
      {"a malformed report across reads", {"\x1b[<35;4x", "2;12M", "z"}, "char z", InputHold::None},
  };
  // In "a remnant lasts until its own time-out" the first flush cuts the report, "2;1" is
  // swallowed as its late rest, the second flush ends that state, and "2M" is then ordinary
  // typing. After a flushed Esc, a "[" is ambiguous: followed by "<35;42;12M" it is dropped as a
  // late report, but followed by "a" or by another time-out it comes out as a typed character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputParser parser;
    std::vector<InputEvent> events;
    for (const std::string& step : c.steps) {
      // Only a step that is exactly "|" counts as a time-out; inside a longer step the character
      // would be fed as input.
      if (step == "|")
        parser.flush(events);
      else
        parser.feed(step, events);
    }
    EXPECT_EQ(describe_all(events), c.events);
    EXPECT_EQ(parser.hold(), c.hold_at_end);
  }
  EXPECT_GE(hold_limit_ms(InputHold::Sequence), 100) << "a remote terminal's pause inside a sequence";
  // Waiting on a lone ESC delays a real key press, so its limit has to be the shortest of the
  // three.
  EXPECT_LT(hold_limit_ms(InputHold::Esc), hold_limit_ms(InputHold::Sequence));
  // The late rest of a cut sequence arrives after the sequence's own limit has already run out, so
  // the remnant needs the longer wait; if it ended sooner, the rest would be typed as keys.
  EXPECT_GT(hold_limit_ms(InputHold::Remnant), hold_limit_ms(InputHold::Sequence));
}

// Random bytes never crash or hang the parser, never keep more than a short tail held back,
// and a time-out brings it back in step.
TEST(TerminalInput, RandomGarbageThenResync) {
  // The fixed seed makes every run feed the same bytes, so a failure can be repeated. One parser
  // lives through all the rounds, which lets a sequence begun in one chunk go on in the next.
  std::mt19937 rng(1234);
  InputParser parser;
  std::vector<InputEvent> events;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk;
    int n = static_cast<int>(rng() % 16) + 1;
    for (int i = 0; i < n; ++i) {
      // Weighted toward the bytes that start and continue sequences.
      static const char kHot[] = "\x1b[<;M0123456789m~O?$y\x80\xc3\xe2";
      // About half the bytes come from kHot and the rest from all 256 values. The - 1 leaves out
      // the literal's closing NUL.
      chunk += rng() % 2 ? kHot[rng() % (sizeof kHot - 1)] : static_cast<char>(rng() % 256);
    }
    parser.feed(chunk, events);
    events.clear();
  }
  // A flush can leave the parser dropping the rest of a cut sequence, as the "held: after a cut"
  // row shows. The cursor key fed next must end that state with its ESC and decode normally.
  parser.flush(events);
  events.clear();
  parser.feed("\x1b[B", events);
  EXPECT_EQ(describe_all(events), "key Down");
}

// Sets only the key and its modifiers; the kind and the other fields keep InputEvent's defaults,
// and the rows built with this helper rely on that default kind being a key event.
InputEvent key(TermKey k, uint8_t mods = 0) {
  InputEvent e;
  e.key = k;
  e.mods = mods;
  return e;
}

// Takes a code point rather than a byte, so it can also build characters such as U+20AC and
// U+1F600, and it can mark the character as pasted.
InputEvent ch(uint32_t c, uint8_t mods = 0, bool pasted = false) {
  InputEvent e = key(TermKey::Char, mods);
  e.ch = c;
  e.pasted = pasted;
  return e;
}

InputEvent fkey(int n) {
  InputEvent e = key(TermKey::Function);
  e.number = n;
  return e;
}

TEST(TerminalInput, KeysForThePc) {
  using A = KeyAction::Kind;
  // The PcKey is given as ASCII code, then scan code, and is compared only for Press; the {} in
  // the other rows is a filler. The scan code names the physical key: a, A and Ctrl-A all have
  // 0x1E and differ only in the ASCII half (0x61, 0x41, 0x01).
  struct Case {
    const char* name;
    InputEvent event;
    A kind;
    PcKey pc;
  } cases[] = {
      {"a", ch('a'), A::Press, {0x61, 0x1E}},
      {"A", ch('A'), A::Press, {0x41, 0x1E}},
      {"!", ch('!'), A::Press, {0x21, 0x02}},
      {"Ctrl-C goes to the program", ch(0x03), A::Press, keys::kCtrlC},
      {"Ctrl-A", ch(0x01), A::Press, {0x01, 0x1E}},
      {"Ctrl-\\ is Ctrl-Break", ch(kCtrlBreakByte), A::Press, keys::kCtrlBreak},
      {"Ctrl-] powers off", ch(kPowerOffByte), A::PowerOff, {}},
      {"Ctrl-Z suspends", ch(kSuspendByte), A::Suspend, {}},
      {"a pasted Ctrl-Z is no host key", ch(kSuspendByte, 0, true), A::Press, {0x1A, 0x2C}},
      {"Enter", key(TermKey::Enter), A::Press, keys::kEnter},
      {"Backspace", key(TermKey::Backspace), A::Press, keys::kBackspace},
      {"Tab", key(TermKey::Tab), A::Press, keys::kTab},
      {"Esc", key(TermKey::Esc), A::Press, keys::kEsc},
      {"Up", key(TermKey::Up), A::Press, keys::kUp},
      {"Home", key(TermKey::Home), A::Press, keys::kHome},
      {"End", key(TermKey::End), A::Press, keys::kEnd},
      {"Delete", key(TermKey::Delete), A::Press, keys::kDelete},
      {"F1", fkey(1), A::Press, keys::function_key(1)},
      {"F10", fkey(10), A::Press, keys::function_key(10)},
      {"pasted text", ch('7', 0, true), A::Press, {0x37, 0x08}},
      // Nothing the PC keyboard could type from here, so nothing at all.
      {"F11", fkey(11), A::None, {}},
      {"Alt+a", ch('a', term_mod::kAlt), A::None, {}},
      {"Ctrl+Up", key(TermKey::Up, term_mod::kCtrl), A::None, {}},
      {"Shift+Tab", key(TermKey::BackTab, term_mod::kShift), A::None, {}},
      {"a character outside code page 437", ch(0x20AC), A::None, {}},
      {"an emoji", ch(0x1F600), A::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyAction a = map_key(c.event);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == A::Press) {
      EXPECT_EQ(a.key.ascii, c.pc.ascii);
      EXPECT_EQ(a.key.scan, c.pc.scan);
    }
  }
}

// The host keys are never typed by a paste: the parser drops pasted control codes.
TEST(TerminalInput, PasteCannotPowerOffOrSuspend) {
  // Pasted control codes are stopped at two levels. The parser emits no event for them, and
  // map_key treats a pasted suspend byte as an ordinary key press, as the table above shows.
  InputParser parser;
  std::vector<InputEvent> events;
  parser.feed("\x1b[200~\x1d\x1c\x1a\x1b[201~", events);
  // With the parser dropping all three codes this loop has nothing to visit. It matters if the
  // parser ever lets one through: that event still must not become a host action.
  for (const InputEvent& e : events) {
    EXPECT_NE(map_key(e).kind, KeyAction::Kind::PowerOff);
    EXPECT_NE(map_key(e).kind, KeyAction::Kind::Suspend);
  }
  EXPECT_TRUE(events.empty()) << describe_all(events);
}

// --- the pointer --------------------------------------------------------------------------------

TEST(TerminalPointer, TargetsInDriverPixels) {
  // x and y are as the terminal reports them, counted from 1, in cells or in pixels depending on
  // the geometry. The wanted point is in the driver's 640 x 200 space, where a text cell is 8 x 8.
  struct Case {
    const char* name;
    PointerGeometry g;
    int x, y;
    DriverPoint want;
  };
  // A cell report maps to the centre of its cell: column 46, row 17 gives 45 * 8 + 4 = 364 and 16
  // * 8 + 4 = 132.
  PointerGeometry cells80{layout_for(80, 25), false, 0, 0};
  PointerGeometry cells100{layout_for(100, 30), false, 0, 0};  // the screen at columns 11-90, rows 3-27
  // With pixel reports the position inside the cell is kept, scaled and rounded down: on a 9 x 20
  // cell, pixel 14,31 gives 13 * 8 / 9 = 11 and 30 * 8 / 20 = 12.
  PointerGeometry pixels{layout_for(80, 25), true, 9, 20};
  // Centring puts 10 columns and 2 rows in front of the screen, which is 90 and 40 pixels here, so
  // pixel 91,41 is the screen's first.
  PointerGeometry pixels_centred{layout_for(100, 30), true, 9, 20};
  Case cases[] = {
      {"top-left cell's centre", cells80, 1, 1, {4, 4}},
      {"bottom-right cell", cells80, 80, 25, {636, 196}},
      {"EXIT's cell", cells80, 46, 17, {364, 132}},
      {"centred: first cell", cells100, 11, 3, {4, 4}},
      {"centred: left of the screen clamps", cells100, 5, 1, {4, 4}},
      {"centred: beyond it clamps", cells100, 100, 30, {636, 196}},
      {"pixels: first pixel", pixels, 1, 1, {0, 0}},
      {"pixels: second cell", pixels, 10, 21, {8, 8}},
      {"pixels: within a cell", pixels, 14, 31, {11, 12}},
      {"pixels: last pixel", pixels, 720, 500, {639, 199}},
      {"pixels: dragged out to the left", pixels, -302, -302, {0, 0}},
      {"pixels: dragged out to the right", pixels, 1277, 999, {639, 199}},
      {"pixels: centred", pixels_centred, 10 * 9 + 1, 2 * 20 + 1, {0, 0}},
      {"pixels without a cell size fall back to cells", PointerGeometry{layout_for(80, 25), true, 0, 0}, 2, 2, {12, 12}},
  };
  for (const Case& c : cases) {
    DriverPoint p = pointer_target(c.g, c.x, c.y);
    EXPECT_EQ(p.x, c.want.x) << c.name;
    EXPECT_EQ(p.y, c.want.y) << c.name;
  }
}

constexpr Micros ms(int n) { return n * kMicrosPerMs; }
constexpr uint8_t kL = hand_button::kLeft;

// "-" means the queue has nothing to do yet. A step that set both a point and the buttons would
// join the two texts and match none of the expected strings, so these tests also require the two
// to come as separate steps.
std::string step_text(const PointerQueue::Step& s) {
  std::string out;
  if (s.point) out += "point " + std::to_string(s.target.x) + "," + std::to_string(s.target.y);
  if (s.set_buttons) out += "buttons " + std::to_string(s.buttons);
  return out.empty() ? "-" : out;
}

// A press and its release in one read: the hand first gets to the place, the press is held
// until the driver has it and the program can have seen it, then the release follows.
TEST(TerminalPointer, PressAndReleaseInOneReadAreBothSeen) {
  PointerQueue q;
  DriverPoint exit_cell{364, 132};
  // The first argument is the whole button state after the change, not the button that changed, so
  // 0 in the next call is the release.
  q.buttons(kL, exit_cell);
  q.buttons(0, exit_cell);
  // next takes the time, whether the hand is still moving, and the buttons the driver currently
  // shows. The release needs two things: 40 ms since the press went out at 20 ms, and the driver
  // showing the button. At 30 ms only the second holds, at 70 ms only the first, and at 80 ms
  // both.
  EXPECT_EQ(step_text(q.next(ms(0), false, 0)), "point 364,132");
  EXPECT_EQ(step_text(q.next(ms(1), true, 0)), "-") << "the hand is on its way";
  EXPECT_EQ(step_text(q.next(ms(20), false, 0)), "buttons 1");
  EXPECT_EQ(step_text(q.next(ms(30), false, kL)), "-") << "held at least 40 ms";
  EXPECT_EQ(step_text(q.next(ms(70), false, 0)), "-") << "the driver has not seen it yet";
  EXPECT_EQ(step_text(q.next(ms(80), false, kL)), "buttons 0");
  EXPECT_TRUE(q.empty());
}

TEST(TerminalPointer, TimeLimits) {
  {
    SCOPED_TRACE("a driver that never shows the press");
    PointerQueue q;
    q.buttons(kL, {4, 4});
    q.buttons(0, {4, 4});
    // Takes the point step that comes before the press; the hand is reported idle afterwards, so
    // the press goes out on the next call at 1 ms.
    q.next(0, false, 0);
    EXPECT_EQ(step_text(q.next(ms(1), false, 0)), "buttons 1");
    EXPECT_EQ(step_text(q.next(ms(200), false, 0)), "-");
    // The limit counts from the press at 1 ms, not from when it was queued, and is reached at
    // exactly kMaxHoldMicros. Without it, a driver that never showed the button would block the
    // queue for good.
    EXPECT_EQ(step_text(q.next(ms(1) + PointerQueue::kMaxHoldMicros, false, 0)), "buttons 0");
  }
  {
    SCOPED_TRACE("a hand that never arrives (a range keeps the cursor away)");
    PointerQueue q;
    q.buttons(kL, {600, 4});
    // The point goes out at 0 ms and the hand stays busy from then on. The wait for it ends at
    // exactly 300 ms, and the button goes down wherever the hand has got to.
    q.next(0, true, 0);
    EXPECT_EQ(step_text(q.next(ms(299), true, 0)), "-");
    EXPECT_EQ(step_text(q.next(ms(300), true, 0)), "buttons 1");
  }
}

// Only moves with no button change between them merge, the latest winning: 10,10 gives way to
// 20,20 and 40,40 to 50,50. The button change brings its own place, 30,30, as a separate point
// that is not merged with the move before it.
TEST(TerminalPointer, MotionsCoalesceButKeepTheirOrderWithButtons) {
  PointerQueue q;
  q.move({10, 10});
  q.move({20, 20});
  q.buttons(kL, {30, 30});
  q.move({40, 40});
  q.move({50, 50});
  EXPECT_EQ(step_text(q.next(ms(0), false, 0)), "point 20,20");
  EXPECT_EQ(step_text(q.next(ms(1), false, 0)), "point 30,30");
  EXPECT_EQ(step_text(q.next(ms(2), false, 0)), "buttons 1");
  EXPECT_EQ(step_text(q.next(ms(3), false, kL)), "-") << "the drag starts where the button went down";
  // The press went out at 2 ms, so by 45 ms it has been held for 43 ms, past the 40 ms minimum,
  // and the drag may move on.
  EXPECT_EQ(step_text(q.next(ms(45), false, kL)), "point 50,50");
  EXPECT_TRUE(q.empty());
}

}  // namespace
