/*
 * Turns script text into ScriptCommand records, and turns parts of those records back into text
 * for messages and output. A script is cut into lines; a line is lexed into tokens, the first
 * token picks the operation, and a cursor over the rest reads the arguments that the operation
 * takes. Parsing stops at the first thing that does not fit, with a message saying what was
 * expected, after which words, and what stood there instead. Names of keys, faults and registers
 * come from tables, and the register table serves both reading checks and printing them. No
 * command is carried out here, so a script can be refused as a whole before anything runs.
 */
#include "script.h"

#include <cstdio>
#include <iterator>

#include "cp437.h"
#include "hand.h"
#include "video.h"

namespace {

// Cells are numbered row by row from 0, so column c of row r is r * kTextColumns + c, and kCells
// minus that is the room left up to the end of the screen.
constexpr int kCells = kTextColumns * kTextRows;
constexpr int kMaxCounts = 32767;  // one move: the driver's motion counters are 16-bit
constexpr int kMaxStatus = 255;    // DOS exit codes are a byte
constexpr size_t kShownBytes = 40; // of a token quoted in a message

// The quoted flag keeps the two kinds apart after lexing: "->" or "wait" in double quotes is a
// text and does not count as the arrow or a command, although its text field is the same.
struct Token {
  bool quoted = false;
  std::string text;  // words as written; quoted texts with their escapes resolved
  std::string raw;   // as written, quotes included
};

// Carries no line number; parse_script_line adds that to its result.
struct LineError {
  std::string message;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A token as a message shows it: control bytes and bytes that are not UTF-8 as \xNN, a long
// token cut at a character boundary.
std::string shown(std::string_view raw) {
  std::string out;
  size_t i = 0;
  // The limit counts bytes of the source and is tested only between characters, so a two-byte
  // character that begins at byte 39 is still shown whole.
  while (i < raw.size() && i < kShownBytes) {
    uint32_t cp = 0;
    size_t len = decode_utf8(raw.substr(i), cp);
    // The length is tested first because the code point means nothing when decoding failed. A bad
    // byte is escaped alone and decoding resumes at the next one, so the loop moves on by at least
    // one byte each time.
    if (len == 0 || cp < 0x20 || cp == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(raw[i]));
      out += hex;
      len = 1;
    } else {
      out += raw.substr(i, len);
    }
    i += len;
  }
  if (i < raw.size()) out += "...";
  return out;
}

// A word of the line in single quotes, built by appending: GCC 12 at -O2 warns falsely
// (-Wrestrict) on a literal + a temporary string.
std::string in_single_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  out += s;
  out += '\'';
  return out;
}

// A quoted token's raw form already has its double quotes, so only words get single quotes around
// them.
std::string found(const Token& t) { return t.quoted ? shown(t.raw) : in_single_quotes(shown(t.raw)); }

// Lexes one line (without its line end) into words and quoted texts; '#' outside quotes ends it.
bool lex_line(std::string_view line, std::vector<Token>& tokens, LineError& error) {
  // The tokens hold copies of the text, so they do not depend on the line staying alive. A line
  // that is blank or only a comment succeeds with no tokens.
  size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token t;
    // A double quote opens a text only at the start of a token: ab"c is one word. A '#' ends a
    // word even without a space before it, so "wait 5#x" gives the words wait and 5.
    if (line[i] != '"') {
      size_t start = i;
      while (i < line.size() && !is_blank(line[i]) && line[i] != '#') ++i;
      t.text = t.raw = std::string(line.substr(start, i - start));
      tokens.push_back(std::move(t));
      continue;
    }
    size_t start = i++;
    t.quoted = true;
    // Left only at the closing quote or through an error, so a text cannot run on into the next
    // line. A '#' or a blank in here is ordinary text.
    for (;;) {
      if (i >= line.size()) {
        error.message = "expected a closing double quote, found the end of the line";
        return false;
      }
      char c = line[i++];
      if (c == '"') break;
      if (c == '\\') {
        // The bounds test must come before line[i], since the backslash may be the last byte of
        // the line. Only a quote and a backslash can be escaped; \n, for example, is an error and
        // not a line end.
        if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
          error.message = "expected \\\" or \\\\ after a backslash in a text, found " +
                          (i >= line.size() ? std::string("the end of the line") : "'\\" + shown(line.substr(i, 1)) + "'");
          return false;
        }
        c = line[i++];
      }
      t.text += c;
    }
    t.raw = std::string(line.substr(start, i - start));
    // Refuses "ab"cd, which would otherwise lex silently as two tokens. A comment may follow the
    // quote directly.
    if (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
      error.message = "expected a space after the closing double quote of " + shown(t.raw) + ", found '" +
                      shown(line.substr(i, 1)) + "'";
      return false;
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

// Gives 0 to 15, or -1 for anything else, which parse_hex relies on to refuse signs, blanks and
// prefixes.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to max_digits hex digits and nothing else (no 0x, no h).
bool parse_hex(std::string_view s, size_t max_digits, uint32_t& out) {
  // The length limit also rules out overflow: callers here allow at most four digits, so the value
  // stays within FFFF and their casts to 8 or 16 bits lose nothing. "1F" gives 1 * 16 + 15 = 31.
  // On failure out is left alone.
  if (s.empty() || s.size() > max_digits) return false;
  uint32_t value = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  out = value;
  return true;
}

// The registers an `int` may set, in the order its answer lists them.
constexpr const char* kRegisterNames[] = {"AX", "BX", "CX", "DX", "SI", "DI", "DS", "ES"};

// Matches either case, letter by letter, so ax, Ax and AX are all index 0. The index is used for
// three things that must agree: the name, the field chosen by register_field and the bit in the
// mask of registers already given.
int register_index(std::string_view name) {
  if (name.size() != 2) return -1;
  for (int i = 0; i < static_cast<int>(std::size(kRegisterNames)); ++i) {
    const char* r = kRegisterNames[i];
    if ((name[0] == r[0] || name[0] == r[0] + ('a' - 'A')) && (name[1] == r[1] || name[1] == r[1] + ('a' - 'A')))
      return i;
  }
  return -1;
}

// The registers an expectation may name: the answer's words, their halves, the carry flag. Each
// covers bits of a mask of byte halves, so that a half beside its whole register is caught.
struct CheckName {
  const char* name;
  ScriptRegister reg;
  size_t digits;   // hex digits at most (CF: the one digit 0 or 1)
  // Words are numbered AX, BX, CX, DX, SI, DI, ES from 0. SI is word 4, so it covers bits 8 and 9,
  // which is 0x0300. AX is 0x0003, exactly AH (0x0002) and AL (0x0001) together, so two names
  // overlap when the AND of their masks is not zero.
  unsigned cover;  // bit 2i: the low half of word i; bit 2i+1: its high half; bit 14: CF
};

constexpr CheckName kCheckNames[] = {
    {"AX", ScriptRegister::AX, 4, 0x0003}, {"BX", ScriptRegister::BX, 4, 0x000C},
    {"CX", ScriptRegister::CX, 4, 0x0030}, {"DX", ScriptRegister::DX, 4, 0x00C0},
    {"SI", ScriptRegister::SI, 4, 0x0300}, {"DI", ScriptRegister::DI, 4, 0x0C00},
    {"ES", ScriptRegister::ES, 4, 0x3000}, {"AH", ScriptRegister::AH, 2, 0x0002},
    {"AL", ScriptRegister::AL, 2, 0x0001}, {"BH", ScriptRegister::BH, 2, 0x0008},
    {"BL", ScriptRegister::BL, 2, 0x0004}, {"CH", ScriptRegister::CH, 2, 0x0020},
    {"CL", ScriptRegister::CL, 2, 0x0010}, {"DH", ScriptRegister::DH, 2, 0x0080},
    {"DL", ScriptRegister::DL, 2, 0x0040}, {"CF", ScriptRegister::CF, 1, 0x4000},
};

const CheckName* check_name(std::string_view name) {
  if (name.size() != 2) return nullptr;
  for (const CheckName& c : kCheckNames) {
    if ((name[0] == c.name[0] || name[0] == c.name[0] + ('a' - 'A')) &&
        (name[1] == c.name[1] || name[1] == c.name[1] + ('a' - 'A')))
      return &c;
  }
  return nullptr;
}

// The way back from a register to its name, digits and mask. Each register that
// script_register_value handles has a row in the table; the last return only gives the reference
// something valid to name.
const CheckName& check_of(ScriptRegister reg) {
  for (const CheckName& c : kCheckNames)
    if (c.reg == reg) return c;
  return kCheckNames[0];
}

constexpr const char* kArrow = "->";

// The list must keep the order of kRegisterNames. There is no range check: the caller has to
// refuse a negative index from register_index first.
uint16_t* register_field(Regs& regs, int index) {
  uint16_t* const fields[] = {&regs.ax, &regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di, &regs.ds, &regs.es};
  return fields[index];
}

// A cursor over one line's tokens. A reading method that succeeds stores its value and moves past
// the token; one that fails sets the error, returns false and stays where it is, so calls can be
// chained with && and the first failure's message survives. arrow() differs: its false means only
// that no arrow is next, and sets no error.
class LineParser {
 public:
  // Needs at least one token. The command word goes into the context as written, because
  // parse_line has already matched it with a known name.
  explicit LineParser(const std::vector<Token>& tokens) : tokens_(tokens), context_(tokens[0].raw) {}

  const std::string& error() const { return error_; }
  bool at_end() const { return next_ >= tokens_.size(); }

  bool number(const char* what, int lo, int hi, bool sign, int& out) {
    if (at_end()) return fail(what);
    const Token& t = tokens_[next_];
    std::string_view s = t.text;
    bool negative = false;
    // Only one sign is taken off, and only where the caller allows signs. A lone "-" leaves
    // nothing and fails just below, and "--5" fails at its second sign.
    if (sign && !s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    if (t.quoted || s.empty()) return fail(what);
    long long value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return fail(what);
      // Once the value has passed ten times the longest time, further digits are checked but no
      // longer added. A very long number therefore cannot overflow, and a letter late in it still
      // gets the message for something that is not a number.
      if (value <= 10LL * kScriptMaxMs) value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    // The range appears only when the word was a number: "expect-exit 300" gives "expected an exit
    // status from 0 to 255 after expect-exit, found '300'".
    if (value < lo || value > hi) return fail(std::string(what) + " from " + std::to_string(lo) + " to " + std::to_string(hi));
    out = static_cast<int>(value);
    return take();
  }

  bool ms(int& out) { return number("a number of milliseconds", 0, kScriptMaxMs, false, out); }
  // The fallback applies only when the line has ended. A word that is there but is not a valid
  // time is an error, not a reason to use the fallback.
  bool optional_ms(int& out, int fallback) {
    out = fallback;
    return at_end() || ms(out);
  }
  bool col(int& out) { return number("a column", 0, kTextColumns - 1, false, out); }
  bool row(int& out) { return number("a row", 0, kTextRows - 1, false, out); }
  bool counts(int& out) { return number("a number of counts", -kMaxCounts, kMaxCounts, true, out); }
  bool status(int& out) { return number("an exit status", 0, kMaxStatus, false, out); }
  // first_cell must come from a column and row already checked, so that at least one cell is left.
  // At the last cell of the screen the range is 1 to 1.
  bool cell_count(int first_cell, int& out) {
    return number("a count of cells that fits the screen", 1, kCells - first_cell, false, out);
  }

  bool hex_attr(uint8_t& out) {
    const char* what = "an attribute of two hex digits";
    if (at_end()) return fail(what);
    const Token& t = tokens_[next_];
    // Exactly two digits are required, while parse_hex alone would take one as well: 07 is
    // accepted and 7 is refused.
    if (t.quoted || t.text.size() != 2) return fail(what);
    uint32_t value = 0;
    if (!parse_hex(t.text, 2, value)) return fail(what);
    out = static_cast<uint8_t>(value);
    return take();
  }

  bool button(uint8_t& out) {
    const char* what = "a button (left, right or middle)";
    if (at_end()) return fail(what);
    const std::string& w = tokens_[next_].text;
    if (tokens_[next_].quoted) return fail(what);
    if (w == "left") out = hand_button::kLeft;
    else if (w == "right") out = hand_button::kRight;
    else if (w == "middle") out = hand_button::kMiddle;
    else return fail(what);
    return take();
  }

  // The name is handed back along with the key, so that the command keeps the word for it. The
  // list in the message is written by hand and has to follow script_key_names.
  bool key(PcKey& out, std::string& name) {
    const char* what = "a key name (enter, esc, space, backspace, tab, up, down, left, right, home, end, "
                       "f1 to f10, ctrl-c or ctrl-break)";
    if (at_end() || tokens_[next_].quoted) return fail(what);
    for (const ScriptKeyName& k : script_key_names()) {
      if (tokens_[next_].text == k.name) {
        out = k.key;
        name = k.name;
        return take();
      }
    }
    return fail(what);
  }

  // A quoted text, checked character by character; `characters` is the cells it takes on the
  // screen (one a character: each is one of code page 437).
  bool text(bool typed, std::string& out, int& characters) {
    const char* what = "a text in double quotes";
    if (at_end() || !tokens_[next_].quoted) return fail(what);
    const std::string& t = tokens_[next_].text;
    if (t.empty()) return fail("a text in double quotes that is not empty");
    characters = 0;
    // i counts bytes and characters counts cells: "é" moves i by two and characters by one. The
    // fit on the screen must be judged by the second.
    for (size_t i = 0; i < t.size(); ++characters) {
      uint32_t cp = 0;
      size_t len = decode_utf8(std::string_view(t).substr(i), cp);
      if (len == 0) return fail_found("UTF-8 text", "a byte that is not UTF-8 in " + found(tokens_[next_]));
      std::string_view ch = std::string_view(t).substr(i, len);
      if (cp < 0x20 || cp == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02Xh", cp);
        return fail_found("printable characters in the text", std::string("the control character ") + hex);
      }
      // Control characters and 7Fh were refused above, so this turns away what lies beyond ASCII.
      // It stands before the code page test so that "é", which the code page has, still fails in a
      // text to be typed.
      if (typed && cp >= 0x7F)
        return fail_found("characters a key types (printable ASCII; key NAME for the others)", in_single_quotes(ch));
      if (unicode_to_cp437(cp) < 0)
        return fail_found("characters of code page 437", in_single_quotes(ch) + ", which it lacks");
      i += len;
    }
    // Each character is its code's own glyph (the code page maps one to one above ASCII), so
    // the text is already what the screen shows.
    out = t;
    return take();
  }
  bool text(bool typed, std::string& out) {
    int characters = 0;
    return text(typed, out, characters);
  }

  // A word of one to max_digits hex digits.
  bool hex(const char* what, size_t max_digits, uint32_t& out) {
    if (at_end() || tokens_[next_].quoted || !parse_hex(tokens_[next_].text, max_digits, out)) return fail(what);
    return take();
  }

  bool vector(uint8_t& out) {
    uint32_t v = 0;
    if (!hex("an interrupt number of one or two hex digits (33 for INT 33h)", 2, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
  }
  bool port(uint16_t& out) {
    uint32_t v = 0;
    if (!hex("a port of one to four hex digits", 4, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
  }
  bool byte(uint8_t& out) {
    uint32_t v = 0;
    if (!hex("a byte of one or two hex digits", 2, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
  }

  // "->" next: the expectation on the answer follows.
  bool arrow() {
    // Consumes the arrow only when it is there. The caller decides whether its absence is fine or
    // an error.
    if (at_end() || tokens_[next_].quoted || tokens_[next_].text != kArrow) return false;
    return take();
  }

  // NAME=hhhh words to the end of the line or to "->", each register at most once.
  bool registers(Regs& regs) {
    const char* what = "a register as NAME=hhhh (AX, BX, CX, DX, SI, DI, DS or ES, one to four hex digits) or ->";
    unsigned given = 0;
    // Ends at the arrow without consuming it, so that arrow() can find it. Registers not named
    // keep the value they had in regs.
    while (!at_end() && !(tokens_[next_].text == kArrow && !tokens_[next_].quoted)) {
      const Token& t = tokens_[next_];
      size_t eq = t.text.find('=');
      if (t.quoted || eq == std::string::npos) return fail(what);
      int index = register_index(std::string_view(t.text).substr(0, eq));
      uint32_t value = 0;
      // An empty value, as in "AX=", fails in parse_hex, and so does a second '=', because only
      // the first one splits the word.
      if (index < 0 || !parse_hex(std::string_view(t.text).substr(eq + 1), 4, value)) return fail(what);
      if (given & (1u << index)) {
        return fail_found("each register once",
                          std::string("a second ") + kRegisterNames[index] + " in " + found(t));
      }
      given |= 1u << index;
      *register_field(regs, index) = static_cast<uint16_t>(value);
      take();
    }
    return true;
  }

  // The registers an int's answer must hold, NAME=value words to the end of the line, at least one.
  bool register_checks(std::vector<ScriptRegisterCheck>& out) {
    const char* what =
        "a register to check as NAME=value (AX, BX, CX, DX, SI, DI or ES with one to four hex digits; AH, AL, "
        "BH, BL, CH, CL, DH or DL with one or two; CF=0 or CF=1)";
    unsigned covered = 0;
    // The body runs before the test for the end, so an arrow with nothing after it is an error.
    do {
      if (at_end()) return fail(what);
      const Token& t = tokens_[next_];
      size_t eq = t.text.find('=');
      if (t.quoted || eq == std::string::npos) return fail(what);
      const CheckName* c = check_name(std::string_view(t.text).substr(0, eq));
      uint32_t value = 0;
      // One hex digit still lets CF=2 to CF=F through parse_hex, hence the separate test of the
      // value.
      if (!c || !parse_hex(std::string_view(t.text).substr(eq + 1), c->digits, value) ||
          (c->reg == ScriptRegister::CF && value > 1))
        return fail(what);
      // After AX=1234, AL=34 is refused because 0x0003 & 0x0001 is not zero, while AH followed by
      // AL passes.
      if (covered & c->cover) {
        // Looks up which earlier check overlaps, to name it: the message says "AL beside AX", or
        // "a second AL" when the same name came twice. For AX after AL and AH it names AL, the
        // first in order.
        const CheckName* before = c;
        for (const ScriptRegisterCheck& b : out) {
          if (check_of(b.reg).cover & c->cover) {
            before = &check_of(b.reg);
            break;
          }
        }
        std::string again = before->reg == c->reg ? std::string("a second ") + c->name
                                                  : std::string(c->name) + " beside " + before->name;
        return fail_found("each register once", again + " in " + found(t));
      }
      covered |= c->cover;
      out.push_back(ScriptRegisterCheck{c->reg, static_cast<uint16_t>(value)});
      take();
    } while (!at_end());
    return true;
  }

  // count bytes that a peek must find, each one or two hex digits or ?? (not checked).
  bool byte_checks(int count, bool wildcard, std::vector<ScriptByteCheck>& out) {
    std::string what = count == 1 ? std::string("a byte of one or two hex digits") + (wildcard ? " or ??" : "")
                                  : std::to_string(count) + " bytes, each one or two hex digits or ??";
    // Too few bytes fail inside the loop, at the end of the line; too many are caught after it,
    // with the count in the message. A wildcard takes up a place like any byte, so the bytes after
    // it keep their positions.
    for (int i = 0; i < count; ++i) {
      if (at_end() || tokens_[next_].quoted) return fail(what);
      ScriptByteCheck b;
      uint32_t value = 0;
      if (wildcard && tokens_[next_].text == "??") {
        b.any = true;
      } else if (parse_hex(tokens_[next_].text, 2, value)) {
        b.value = static_cast<uint8_t>(value);
      } else {
        return fail(what);
      }
      out.push_back(b);
      take();
    }
    if (at_end()) return true;
    return fail_found("the end of the line (" + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " to check)",
                      found(tokens_[next_]));
  }

  bool fault(Fault& out) {
    std::string what = "a fault (";
    const std::vector<ScriptFaultName>& names = script_fault_names();
    // Builds the list from the table, so it follows the names by itself: "none, ps2-silent,
    // ps2-resend, rtc-alarm or rtc-no-alarm".
    for (size_t i = 0; i < names.size(); ++i) {
      what += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
      what += names[i].name;
    }
    what += ")";
    if (at_end() || tokens_[next_].quoted) return fail(what);
    for (const ScriptFaultName& f : names) {
      if (tokens_[next_].text == f.name) {
        out = f.fault;
        return take();
      }
    }
    return fail(what);
  }

  bool address(FarAddr& out) {
    const char* what = "an address SSSS:OOOO in hex (B800:0000)";
    if (at_end() || tokens_[next_].quoted) return fail(what);
    std::string_view s = tokens_[next_].text;
    // Only the first colon splits the word; a second one lands in the offset and fails as a hex
    // digit. Each half may be short, so B800:0 is accepted.
    size_t colon = s.find(':');
    uint32_t seg = 0, off = 0;
    if (colon == std::string_view::npos || !parse_hex(s.substr(0, colon), 4, seg) ||
        !parse_hex(s.substr(colon + 1), 4, off))
      return fail(what);
    out = FarAddr{static_cast<uint16_t>(seg), static_cast<uint16_t>(off)};
    return take();
  }

  // A file name: one word, or a text in double quotes (for a name with spaces).
  bool file_name(std::string& out) {
    const char* what = "a file name";
    if (at_end() || tokens_[next_].text.empty()) return fail(what);
    // The bytes are read as unsigned so that those of a non-ASCII name, 80h and up, do not turn
    // negative where char is signed and get refused as control characters.
    for (unsigned char ch : tokens_[next_].text)
      if (ch < 0x20 || ch == 0x7F) return fail("a file name without control characters");
    out = tokens_[next_].text;
    return take();
  }

  bool end() {
    if (at_end()) return true;
    return fail("the end of the line");
  }
  bool end_or_arrow() {
    if (at_end()) return true;
    return fail("the end of the line or ->");
  }

  // For "goto 5 x" the message reads "expected a row after goto 5, found 'x'". Called directly
  // when the trouble is something other than the next token as a whole.
  bool fail_found(const std::string& what, const std::string& found_text) {
    error_ = "expected " + what + " after " + context_ + ", found " + found_text;
    return false;
  }

 private:
  bool fail(const std::string& what) {
    // found() needs a token, so the end of the line has to be handled before indexing.
    return fail_found(what, at_end() ? std::string("the end of the line") : found(tokens_[next_]));
  }
  // Call only when a token is left. The token joins the context, so a later message shows what was
  // accepted so far. The result is true on purpose, letting a reading method end with "return
  // take()".
  bool take() {
    context_ += ' ';
    context_ += shown(tokens_[next_].raw);
    ++next_;
    return true;
  }

  // A reference, so the tokens must outlive the parser.
  const std::vector<Token>& tokens_;
  // Token 0 is the command word, already dealt with by parse_line.
  size_t next_ = 1;
  std::string context_;
  std::string error_;
};

// c.op must be set before the call. The && chains fix the order of the arguments on the line, and
// an argument whose limits depend on earlier ones is read only after those have passed.
bool parse_arguments(LineParser& p, ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::Wait:
      return p.ms(c.ms) && p.end();
    case ScriptOp::Move:
      return p.counts(c.dx) && p.counts(c.dy) && p.optional_ms(c.ms, 0) && p.end();
    case ScriptOp::Goto:
      return p.col(c.col) && p.row(c.row) && p.end();
    case ScriptOp::Press:
    case ScriptOp::Release:
    case ScriptOp::Click:
      return p.button(c.buttons) && p.end();
    case ScriptOp::Type:
      return p.text(true, c.text) && p.end();
    case ScriptOp::Key:
      return p.key(c.key, c.key_name) && p.end();
    case ScriptOp::Until:
      return p.text(false, c.text) && p.optional_ms(c.ms, kScriptDefaultLimitMs) && p.end();
    case ScriptOp::Expect: {
      if (!(p.col(c.col) && p.row(c.row) && p.text(false, c.text, c.count))) return false;
      // A text may run past the end of its row; only the end of the screen limits it. On a screen
      // of 80 by 25, column 78 of row 24 leaves 2000 - 1998 = 2 characters.
      int room = kCells - (c.row * kTextColumns + c.col);
      if (c.count > room)
        return p.fail_found("a text of at most " + std::to_string(room) + " characters (it must fit the screen)",
                            std::to_string(c.count));
      return p.end();
    }
    case ScriptOp::ExpectAttr:
      return p.col(c.col) && p.row(c.row) && p.cell_count(c.row * kTextColumns + c.col, c.count) && p.hex_attr(c.attr) &&
             p.end();
    case ScriptOp::ExpectExit:
      return p.status(c.status) && p.optional_ms(c.ms, kScriptDefaultLimitMs) && p.end();
    case ScriptOp::Screen:
    case ScriptOp::Attrs:
    case ScriptOp::State:
      return p.end();
    case ScriptOp::Png:
      return p.file_name(c.text) && p.end();
    case ScriptOp::Int:
      if (!(p.vector(c.vector) && p.registers(c.regs))) return false;
      // registers() stops only at the end of the line or at an arrow, so no arrow here means that
      // the line is finished and end() is not needed.
      c.checked = p.arrow();
      return !c.checked || p.register_checks(c.expect_registers);
    case ScriptOp::In:
      if (!p.port(c.port)) return false;
      c.checked = p.arrow();
      // Without an arrow there may still be a stray word, which end_or_arrow refuses, naming both
      // things that could have stood there.
      return c.checked ? p.byte_checks(1, false, c.expect_bytes) : p.end_or_arrow();
    case ScriptOp::Out:
      return p.port(c.port) && p.byte(c.value) && p.end();
    case ScriptOp::Peek:
      if (!(p.address(c.address) && p.number("a count of bytes", 1, kScriptMaxPeekBytes, false, c.count))) return false;
      c.checked = p.arrow();
      return c.checked ? p.byte_checks(c.count, true, c.expect_bytes) : p.end_or_arrow();
    case ScriptOp::Fault:
      return p.fault(c.fault) && p.end();
  }
  return false;
}

struct CommandName {
  const char* name;
  ScriptOp op;
};

// Names match exactly, in lower case. A new command needs its row here, its case in
// parse_arguments and its name in the message of parse_line, which is written by hand.
constexpr CommandName kCommands[] = {
    {"wait", ScriptOp::Wait},     {"move", ScriptOp::Move},
    {"goto", ScriptOp::Goto},     {"press", ScriptOp::Press},
    {"release", ScriptOp::Release}, {"click", ScriptOp::Click},
    {"type", ScriptOp::Type},     {"key", ScriptOp::Key},
    {"until", ScriptOp::Until},   {"expect", ScriptOp::Expect},
    {"expect-attr", ScriptOp::ExpectAttr}, {"expect-exit", ScriptOp::ExpectExit},
    {"screen", ScriptOp::Screen}, {"attrs", ScriptOp::Attrs},
    {"state", ScriptOp::State},   {"int", ScriptOp::Int},
    {"in", ScriptOp::In},         {"out", ScriptOp::Out},
    {"peek", ScriptOp::Peek},     {"png", ScriptOp::Png},
    {"fault", ScriptOp::Fault},
};

// Needs at least one token; parse_script_line skips the call for a line without any.
bool parse_line(const std::vector<Token>& tokens, ScriptCommand& cmd, LineError& error) {
  const Token& first = tokens[0];
  bool known = false;
  if (!first.quoted) {
    for (const CommandName& c : kCommands) {
      if (first.text == c.name) {
        cmd.op = c.op;
        known = true;
      }
    }
  }
  if (!known) {
    error.message = "expected a command (wait, move, goto, press, release, click, type, key, until, expect, "
                    "expect-attr, expect-exit, screen, attrs, state, int, in, out, peek, fault or png), found " + found(first);
    return false;
  }
  LineParser p(tokens);
  if (parse_arguments(p, cmd)) return true;
  error.message = p.error();
  return false;
}

}  // namespace

const std::vector<ScriptKeyName>& script_key_names() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<ScriptKeyName> names = [] {
    std::vector<ScriptKeyName> v = {
        {"enter", keys::kEnter}, {"esc", keys::kEsc},   {"space", keys::kSpace}, {"backspace", keys::kBackspace},
        {"tab", keys::kTab},     {"up", keys::kUp},     {"down", keys::kDown},   {"left", keys::kLeft},
        {"right", keys::kRight}, {"home", keys::kHome}, {"end", keys::kEnd},
    };
    static const char* const kFunctionNames[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"};
    for (int n = 1; n <= 10; ++n) v.push_back({kFunctionNames[n - 1], keys::function_key(n)});
    v.push_back({"ctrl-c", keys::kCtrlC});
    v.push_back({"ctrl-break", keys::kCtrlBreak});
    return v;
  }();
  return names;
}

const std::vector<ScriptFaultName>& script_fault_names() {
  // As ZEM_FAULT names them.
  static const std::vector<ScriptFaultName> names = {
      {"none", Fault::None},           {"ps2-silent", Fault::Ps2Silent},     {"ps2-resend", Fault::Ps2Resend},
      {"rtc-alarm", Fault::RtcAlarm},  {"rtc-no-alarm", Fault::RtcNoAlarm},
  };
  return names;
}

// The width comes from the table, padding with zeros: AX gives "AX=0005", AL gives "AL=05" and CF
// gives "CF=1".
std::string script_register_text(ScriptRegister reg, uint16_t value) {
  const CheckName& c = check_of(reg);
  char text[16];
  std::snprintf(text, sizeof text, "%s=%0*X", c.name, static_cast<int>(c.digits), value);
  return text;
}

// Starts with a space so that it can be appended directly to a command's text. The parser fills
// registers for "int" and bytes for "in" and "peek", so one of the two loops has nothing to do.
// Values come out padded: "-> 5" after a port becomes " -> 05".
std::string script_checks_text(const ScriptCommand& c) {
  if (!c.checked) return "";
  std::string out = " ->";
  for (const ScriptRegisterCheck& r : c.expect_registers) {
    out += ' ';
    out += script_register_text(r.reg, r.value);
  }
  char hex[4];
  for (const ScriptByteCheck& b : c.expect_bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b.value);
    out += ' ';
    out += b.any ? "??" : hex;
  }
  return out;
}

// Halves and the carry flag are widened to 16 bits, the same form in which a check keeps its
// value, so the two can be compared directly.
uint16_t script_register_value(const Regs& r, ScriptRegister reg) {
  switch (reg) {
    case ScriptRegister::AX: return r.ax;
    case ScriptRegister::BX: return r.bx;
    case ScriptRegister::CX: return r.cx;
    case ScriptRegister::DX: return r.dx;
    case ScriptRegister::SI: return r.si;
    case ScriptRegister::DI: return r.di;
    case ScriptRegister::ES: return r.es;
    case ScriptRegister::AH: return r.ah();
    case ScriptRegister::AL: return r.al();
    case ScriptRegister::BH: return r.bh();
    case ScriptRegister::BL: return r.bl();
    case ScriptRegister::CH: return r.ch();
    case ScriptRegister::CL: return r.cl();
    case ScriptRegister::DH: return r.dh();
    case ScriptRegister::DL: return r.dl();
    case ScriptRegister::CF: return r.carry() ? 1 : 0;
  }
  return 0;
}

ScriptParse parse_script_line(std::string_view line, int line_number) {
  ScriptParse result;
  // Without this the CR would stick to the last word, and "wait 5" from such a script would fail
  // because its number ends in a character that is not a digit.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // scripts written with CR LF
  std::vector<Token> tokens;
  LineError error;
  ScriptCommand cmd;
  cmd.line = line_number;
  // Lexing has to succeed before the tokens are looked at, and a line without tokens must not
  // reach parse_line. Such a line still succeeds, with an empty list of commands.
  if (!lex_line(line, tokens, error) || (!tokens.empty() && !parse_line(tokens, cmd, error))) {
    result.error_line = line_number;
    result.error = error.message;
    return result;
  }
  if (!tokens.empty()) result.commands.push_back(std::move(cmd));
  result.ok = true;
  return result;
}

ScriptParse parse_script(std::string_view text) {
  ScriptParse result;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // The last line may lack its line end. pos then becomes one more than the size, which ends the
    // loop; a text that does end in a newline yields no extra empty line.
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // Blank and comment lines are counted too, so numbers start at 1 and match the script as an
    // editor shows it.
    ScriptParse one = parse_script_line(line, ++line_number);
    // The failed line's own result is returned, so the commands gathered from earlier lines are
    // dropped with it.
    if (!one.ok) return one;
    for (ScriptCommand& c : one.commands) result.commands.push_back(std::move(c));
  }
  result.ok = true;
  return result;
}

// Undoes what lex_line does to a quoted text: a"b becomes "a\"b", which lexes back to a"b. Only
// the quote and the backslash need escaping, the same two the lexer accepts after a backslash.
std::string script_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
