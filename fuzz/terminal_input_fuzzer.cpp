// The terminal input parser on arbitrary byte streams. Beyond "no crash, no leak, no hang", each
// input is checked for what the frontend relies on:
//
//  - Split reads: the stream fed whole and fed one byte at a time gives the same events and
//    leaves the parser in the same state.
//  - The one-item decoder keeps its contract at every step: never NotMine at the top level,
//    Complete and Invalid consume 1 to all of the bytes, Partial only for a tail no longer than
//    one sequence can be (so no stream is held back without bound), events with values in range.
//  - Garbage gives nothing: bytes that are no part of any item (UTF-8 continuation bytes without
//    a lead, C0h, C1h, F5h-FFh) give no event and leave nothing held; inside a bracketed paste the
//    control codes other than CR, LF, Tab and ESC are garbage as well.
//  - Resynchronisation: after any stream, the escape time-out (flush) and an end-of-paste marker
//    bring the parser back, so that an SGR mouse report that follows is decoded exactly. Without
//    the time-out, a report that follows at once is still decoded, unless a paste is open or an
//    X10 report waits for its raw bytes: its ESC cannot continue anything else.
//  - A pasted byte never powers the PC off.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_input.h"

namespace {

// The longest tail the parser may hold waiting for more: a sequence longer than this is garbage.
constexpr size_t kLongestPartial = 64;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr std::string_view kPasteBegin = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "terminal_input_fuzzer: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

void check_event(const InputEvent& e) {
  check(e.kind <= InputEvent::Kind::PasteEnd, "event kind out of range");
  if (e.kind == InputEvent::Kind::Key) {
    check(e.key <= TermKey::Function, "key out of range");
    if (e.key == TermKey::Char)
      check(e.ch <= kLastCodePoint && !(e.ch >= 0xD800 && e.ch <= 0xDFFF), "a character that is no code point");
    if (e.key == TermKey::Function) check(e.number >= 1 && e.number <= 12, "function key number out of range");
  }
  if (e.kind == InputEvent::Kind::Mouse) {
    check(e.action <= MouseAction::Wheel, "mouse action out of range");
    check(e.button >= 0 && e.button <= 3, "mouse button out of range");
  }
  KeyAction a = map_key(e);
  if (e.pasted) check(a.kind != KeyAction::Kind::PowerOff, "a pasted byte powers the PC off");
}

struct Tail {
  std::string_view held;  // the bytes a parser holds after the stream
  bool in_paste = false;
};

// Steps through the stream as InputParser::feed does, checking each result of the decoder.
Tail check_decoder_contract(std::string_view s) {
  bool in_paste = false;
  size_t pos = 0;
  while (pos < s.size()) {
    std::string_view rest = s.substr(pos);
    InputEvent e;
    size_t used = 0;
    ParseResult r = parse_terminal_input(rest, in_paste, e, used);
    check(r != ParseResult::NotMine, "NotMine from the top-level decoder");
    if (r == ParseResult::Partial) {
      check(rest.size() <= kLongestPartial, "a Partial longer than any sequence: input held without bound");
      return Tail{rest, in_paste};
    }
    check(used >= 1 && used <= rest.size(), "used outside 1..size");
    pos += used;
    if (r != ParseResult::Complete) continue;
    check_event(e);
    if (e.kind == InputEvent::Kind::PasteBegin) in_paste = true;
    if (e.kind == InputEvent::Kind::PasteEnd) in_paste = false;
  }
  return Tail{{}, in_paste};
}

void check_split_reads(std::string_view s, InputParser& whole) {
  std::vector<InputEvent> all, bytewise;
  whole.feed(s, all);
  InputParser split;
  for (char c : s) split.feed(std::string_view(&c, 1), bytewise);
  check(all == bytewise, "fed byte by byte, the stream decodes differently");
  check(whole.pending() == split.pending() && whole.in_paste() == split.in_paste(),
        "fed byte by byte, the parser ends in another state");
  for (const InputEvent& e : all) check_event(e);
}

constexpr std::string_view kReport = "\x1b[<2;123;45m";

InputEvent report_event() {
  InputEvent e;
  e.kind = InputEvent::Kind::Mouse;
  e.action = MouseAction::Release;
  e.button = 2;
  e.x = 123;
  e.y = 45;
  return e;
}

// With no time-out between: an ESC cannot continue any sequence but an X10 report (whose three
// bytes are raw), so whatever the parser holds ends there and the report that follows is decoded.
void check_report_after(const InputParser& parser, const Tail& tail) {
  check(parser.pending() == !tail.held.empty() && parser.in_paste() == tail.in_paste,
        "the parser holds other bytes than the decoder left");
  if (tail.in_paste || tail.held.substr(0, 3) == "\x1b[M") return;
  InputParser p = parser;
  std::vector<InputEvent> out;
  p.feed(kReport, out);
  check(!out.empty() && out.back() == report_event() && !p.pending(),
        "an SGR report right after the stream was not decoded: a held byte swallowed its ESC");
}

// After whatever came before: the time-out, the end of any paste, then one SGR report, split at
// a place the input chooses.
void check_resync(InputParser& p, size_t split_at) {
  std::vector<InputEvent> out;
  p.flush(out);
  check(!p.pending(), "bytes held after the time-out");
  out.clear();
  const std::string report = std::string(kPasteEnd) + std::string(kReport);
  split_at %= report.size() + 1;
  p.feed(std::string_view(report).substr(0, split_at), out);
  p.feed(std::string_view(report).substr(split_at), out);
  check(out.size() == 1 && out[0] == report_event(), "no resynchronisation: a following SGR report was not decoded");
  check(!p.pending() && !p.in_paste(), "parser not idle after a complete report");
}

// Bytes that belong to no item of the stream.
uint8_t garbage_byte(uint8_t b) {
  static constexpr uint8_t kExtra[] = {0xC0, 0xC1, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  constexpr unsigned kContinuations = 0x40;  // 80h-BFh
  unsigned n = b % (kContinuations + sizeof kExtra);
  return n < kContinuations ? static_cast<uint8_t>(0x80 + n) : kExtra[n - kContinuations];
}

// ... and, inside a paste, the control codes the paste drops.
uint8_t paste_garbage_byte(uint8_t b) {
  if (b & 0x80) return garbage_byte(b);
  uint8_t c = b & 0x1F;
  if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1B) return 0x7F;
  return c;
}

void check_garbage(std::string_view s) {
  std::string junk;
  for (char c : s) junk += static_cast<char>(garbage_byte(static_cast<uint8_t>(c)));
  InputParser p;
  std::vector<InputEvent> out;
  p.feed(junk, out);
  check(out.empty(), "an event from garbage");
  check(!p.pending(), "garbage held back");

  std::string pasted(kPasteBegin);
  for (char c : s) pasted += static_cast<char>(paste_garbage_byte(static_cast<uint8_t>(c)));
  InputParser q;
  q.feed(pasted, out);
  check(out.empty(), "an event from garbage inside a paste");
  check(q.in_paste() && !q.pending(), "garbage inside a paste changed the parser's state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s = as_text(data, size);
  Tail tail = check_decoder_contract(s);
  InputParser parser;
  check_split_reads(s, parser);
  check_report_after(parser, tail);
  check_resync(parser, size == 0 ? 0 : data[0]);
  check_garbage(s);
  return 0;
}
