#include "terminal_input.h"

#include <array>

#include "cp437.h"

/*
 * The input stream of an xterm-compatible terminal, as decoded here. ESC is 1Bh; CSI is ESC [;
 * SS3 is ESC O. Numbers are ASCII decimal.
 *
 *   20h-7Eh, UTF-8 (C2h-F4h lead)    a character
 *   0Dh / 09h / 7Fh or 08h           Enter / Tab / Backspace
 *   other 00h-1Fh                    a Ctrl character (03h Ctrl-C, 1Ch Ctrl-\, 1Dh Ctrl-])
 *   ESC, then nothing for a while    Esc (the caller flushes after its time-out)
 *   ESC ESC                          Esc, then the second ESC starts afresh
 *   ESC c (c 20h-7Eh but [ O), 7Fh   Alt + c
 *   SS3 A B C D H F / P Q R S / M    Up Down Right Left Home End / F1-F4 / Enter (keypad)
 *   CSI [1;m] A B C D H F            the same cursor keys, m = 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta)
 *   CSI [1;m] P Q R S                F1-F4
 *   CSI n [;m] ~                     1 7 Home, 2 Insert, 3 Delete, 4 8 End, 5 PgUp, 6 PgDn,
 *                                    11-15 F1-F5, 17-21 F6-F10, 23 24 F11 F12,
 *                                    200 / 201 start / end of a bracketed paste
 *   CSI Z                            Shift+Tab
 *   CSI [ A..E                       F1-F5 (Linux console)
 *   CSI I / CSI O                    focus in / out
 *   CSI < b ; x ; y M|m              SGR mouse (1006, or 1016 pixels): M press/motion/wheel,
 *                                    m release; x, y 1-based, may carry a minus sign; b bits 0-1
 *                                    button (3 none), 4 Shift, 8 Alt, 16 Ctrl, 32 motion, 64 wheel,
 *                                    128 extra buttons
 *   CSI M b x y                      X10 mouse: three raw bytes, each value + 32 (release: b & 3 = 3)
 *   CSI ? mode ; value $ y           DECRQM reply
 *   CSI 6 ; h ; w t                  cell size in pixels
 *   CSI ? ... c                      primary device attributes (DA1)
 *
 * Any other CSI (parameters 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh) is dropped whole; a
 * byte that cannot continue a sequence ends it as garbage and is decoded afresh. An SGR mouse
 * report with a wrong printable byte in it is dropped whole, up to its final M or m (a control
 * byte or ESC still ends it and is decoded afresh). A sequence longer than kMaxSequence bytes is
 * garbage. Inside a bracketed paste every byte up to CSI 201 ~ is text: CR, LF and CR LF are
 * Enter, other control codes are dropped.
 *
 * A sequence cut by the time-out (a slow link paused inside it) is dropped, and so is its rest
 * when it comes after all, within the remnant's time: the digits, ';' and '-' of a mouse report
 * up to its M or m; a CSI's parameter and intermediate bytes up to its final; an SS3's final;
 * after an ESC that went out as the Esc key, a "[<" and the mouse report that follows it. The
 * first byte that cannot be part of the rest ends the remnant and is decoded as usual.
 */

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxSequence = 64;
constexpr long kMaxNumber = 1000000;  // larger coordinates are clamped: they only clamp further
constexpr std::string_view kPasteEnd = "\x1b[201~";

using Result = ParseResult;

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

InputEvent key_event(TermKey key, uint8_t mods = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key = key;
  e.mods = mods;
  return e;
}

InputEvent char_event(uint32_t ch, uint8_t mods = 0) {
  InputEvent e = key_event(TermKey::Char, mods);
  e.ch = ch;
  return e;
}

InputEvent function_event(int n, uint8_t mods = 0) {
  InputEvent e = key_event(TermKey::Function, mods);
  e.number = n;
  return e;
}

InputEvent kind_event(InputEvent::Kind kind) {
  InputEvent e;
  e.kind = kind;
  return e;
}

Result complete(InputEvent& out, const InputEvent& e, size_t& used, size_t n) {
  out = e;
  used = n;
  return Result::Complete;
}

Result invalid(size_t& used, size_t n) {
  used = n == 0 ? 1 : n;
  return Result::Invalid;
}

// The xterm modifier parameter (1 + bits) as term_mod bits; Meta counts as Alt.
uint8_t modifiers_from_param(long m) {
  if (m < 2) return 0;
  long bits = m - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= term_mod::kShift;
  if (bits & (2 | 8)) mods |= term_mod::kAlt;
  if (bits & 4) mods |= term_mod::kCtrl;
  return mods;
}

// --- UTF-8 text -------------------------------------------------------------------------------

Result parse_utf8(std::string_view s, InputEvent& out, size_t& used) {
  uint8_t lead = byte_at(s, 0);
  size_t len;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte (no overlongs, no surrogates)
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return Result::NotMine;
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return Result::Partial;
    uint8_t c = byte_at(s, i);
    uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) return invalid(used, 1);
    cp = (cp << 6) | (c & 0x3F);
  }
  return complete(out, char_event(cp), used, len);
}

// --- plain bytes --------------------------------------------------------------------------------

Result parse_plain(std::string_view s, InputEvent& out, size_t& used) {
  uint8_t b = byte_at(s, 0);
  switch (b) {
    case 0x0D: return complete(out, key_event(TermKey::Enter), used, 1);
    case 0x09: return complete(out, key_event(TermKey::Tab), used, 1);
    case 0x08:
    case 0x7F: return complete(out, key_event(TermKey::Backspace), used, 1);
    case kEsc: return Result::NotMine;
    default: break;
  }
  if (b < 0x80) return complete(out, char_event(b), used, 1);
  Result r = parse_utf8(s, out, used);
  if (r == Result::NotMine) return invalid(used, 1);  // a stray continuation or an invalid lead
  return r;
}

// --- SGR and X10 mouse reports --------------------------------------------------------------------

InputEvent mouse_event(long b, long x, long y, bool release) {
  InputEvent e;
  e.kind = InputEvent::Kind::Mouse;
  e.button = static_cast<int>(b & 3);
  e.x = static_cast<int>(x);
  e.y = static_cast<int>(y);
  if (b & 64)
    e.action = MouseAction::Wheel;
  else if (release)
    e.action = MouseAction::Release;
  else if (b & 32)
    e.action = MouseAction::Motion;
  else
    e.action = MouseAction::Press;
  e.mods = static_cast<uint8_t>(((b & 4) ? term_mod::kShift : 0) | ((b & 8) ? term_mod::kAlt : 0) |
                                ((b & 16) ? term_mod::kCtrl : 0));
  return e;
}

// A mouse report with a wrong byte at `from`: everything up to its final M or m is its, and none
// of it is typed. A control byte or ESC ends it early (and is decoded afresh).
Result skip_broken_report(std::string_view s, size_t from, size_t& used) {
  for (size_t i = from; i < s.size(); ++i) {
    if (i >= kMaxSequence) return invalid(used, i);
    uint8_t b = byte_at(s, i);
    if (b < 0x20 || b > 0x7E) return invalid(used, i);
    if (b == 'M' || b == 'm') return invalid(used, i + 1);
  }
  return Result::Partial;
}

// CSI < b ; x ; y M|m
Result parse_sgr_mouse(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 3) return Result::Partial;
  if (s[1] != '[' || s[2] != '<') return Result::NotMine;
  long field[3] = {0, 0, 0};
  int index = 0;
  bool negative = false, have_digit = false;
  for (size_t i = 3; i < s.size(); ++i) {
    if (i >= kMaxSequence) return invalid(used, i);
    char c = s[i];
    if (c >= '0' && c <= '9') {
      have_digit = true;
      if (field[index] < kMaxNumber) field[index] = field[index] * 10 + (c - '0');
    } else if (c == '-' && !have_digit && !negative) {
      negative = true;
    } else if (c == ';' && have_digit && index < 2) {
      if (negative) field[index] = -field[index];
      ++index;
      negative = have_digit = false;
    } else if ((c == 'M' || c == 'm')) {
      if (index != 2 || !have_digit) return invalid(used, i + 1);  // a field is missing: drop it all
      if (negative) field[2] = -field[2];
      if ((field[0] & 64) && c == 'm') return invalid(used, i + 1);  // a sideways wheel's "release"
      return complete(out, mouse_event(field[0], field[1], field[2], c == 'm'), used, i + 1);
    } else if (byte_at(s, i) < 0x20 || byte_at(s, i) > 0x7E) {
      return invalid(used, i);  // a key or the next sequence: this byte is decoded afresh
    } else {
      return skip_broken_report(s, i, used);
    }
  }
  return Result::Partial;
}

// CSI M b x y
Result parse_x10_mouse(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 3) return Result::Partial;
  if (s[1] != '[' || s[2] != 'M') return Result::NotMine;
  if (s.size() < 6) return Result::Partial;
  long b = byte_at(s, 3) - 32, x = byte_at(s, 4) - 32, y = byte_at(s, 5) - 32;
  if (b < 0 || x < 1 || y < 1) return invalid(used, 6);
  bool release = (b & 3) == 3 && !(b & 32) && !(b & 64);
  if (release) b &= ~3;  // X10 does not say which button went up
  InputEvent e = mouse_event(b, x, y, release);
  if (release) e.button = 3;
  return complete(out, e, used, 6);
}

// --- CSI and SS3 keys, replies ----------------------------------------------------------------------

struct Csi {
  char marker = 0;  // a private marker (< = > ?) before the numbers
  std::array<long, 4> params = {};
  int count = 0;    // numbers given (an empty parameter counts as 0)
  std::string_view intermediates;
  char final = 0;
};

long param(const Csi& c, int i, long fallback) { return i < c.count ? c.params[i] : fallback; }

bool cursor_key_for(char final, TermKey& key) {
  switch (final) {
    case 'A': key = TermKey::Up; return true;
    case 'B': key = TermKey::Down; return true;
    case 'C': key = TermKey::Right; return true;
    case 'D': key = TermKey::Left; return true;
    case 'H': key = TermKey::Home; return true;
    case 'F': key = TermKey::End; return true;
    default: return false;
  }
}

bool tilde_event(long n, uint8_t mods, InputEvent& e) {
  switch (n) {
    case 1:
    case 7: e = key_event(TermKey::Home, mods); return true;
    case 2: e = key_event(TermKey::Insert, mods); return true;
    case 3: e = key_event(TermKey::Delete, mods); return true;
    case 4:
    case 8: e = key_event(TermKey::End, mods); return true;
    case 5: e = key_event(TermKey::PageUp, mods); return true;
    case 6: e = key_event(TermKey::PageDown, mods); return true;
    case 200: e = kind_event(InputEvent::Kind::PasteBegin); return true;
    case 201: e = kind_event(InputEvent::Kind::PasteEnd); return true;
    default: break;
  }
  if (n >= 11 && n <= 15) {
    e = function_event(static_cast<int>(n - 10), mods);
    return true;
  }
  if (n >= 17 && n <= 21) {
    e = function_event(static_cast<int>(n - 11), mods);
    return true;
  }
  if (n == 23 || n == 24) {
    e = function_event(static_cast<int>(n - 12), mods);
    return true;
  }
  return false;
}

// What a complete CSI means; false for one this frontend does not know.
bool csi_event(const Csi& c, InputEvent& e) {
  if (c.marker == '?') {
    if (c.intermediates == "$" && c.final == 'y' && c.count == 2) {
      e = kind_event(InputEvent::Kind::ModeReport);
      e.mode = static_cast<int>(c.params[0]);
      e.value = static_cast<int>(c.params[1]);
      return true;
    }
    if (c.intermediates.empty() && c.final == 'c') {
      e = kind_event(InputEvent::Kind::DeviceAttributes);
      return true;
    }
    return false;
  }
  if (c.marker != 0 || !c.intermediates.empty()) return false;
  uint8_t mods = modifiers_from_param(param(c, 1, 1));
  TermKey key;
  if (cursor_key_for(c.final, key) && c.count <= 2) {
    e = key_event(key, mods);
    return true;
  }
  if (c.final >= 'P' && c.final <= 'S' && c.count <= 2) {
    e = function_event(c.final - 'P' + 1, mods);
    return true;
  }
  if (c.final == 'Z' && c.count == 0) {
    e = key_event(TermKey::BackTab, term_mod::kShift);
    return true;
  }
  if (c.final == '~' && c.count >= 1 && c.count <= 2) return tilde_event(c.params[0], mods, e);
  if ((c.final == 'I' || c.final == 'O') && c.count == 0) {
    e = kind_event(c.final == 'I' ? InputEvent::Kind::FocusIn : InputEvent::Kind::FocusOut);
    return true;
  }
  if (c.final == 't' && c.count == 3 && c.params[0] == 6) {
    e = kind_event(InputEvent::Kind::CellSize);
    e.cell_h = static_cast<int>(c.params[1]);
    e.cell_w = static_cast<int>(c.params[2]);
    return true;
  }
  return false;
}

Result parse_csi(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 3) return Result::Partial;
  if (s[1] != '[') return Result::NotMine;
  // CSI [ A..E: the Linux console's F1-F5.
  if (s[2] == '[') {
    if (s.size() < 4) return Result::Partial;
    if (s[3] >= 'A' && s[3] <= 'E') return complete(out, function_event(s[3] - 'A' + 1), used, 4);
    return invalid(used, 3);
  }
  Csi c;
  size_t i = 2;
  if (s[i] >= 0x3C && s[i] <= 0x3F) c.marker = s[i++];
  size_t inter_start = 0;
  bool too_many = false;
  for (; i < s.size(); ++i) {
    if (i >= kMaxSequence) return invalid(used, i);
    uint8_t b = byte_at(s, i);
    bool in_params = inter_start == 0;
    if (in_params && (b == ';' || (b >= '0' && b <= '9'))) {
      if (c.count == 0) c.count = 1;  // the first parameter starts with the first byte
      if (b == ';') {
        if (c.count == static_cast<int>(c.params.size())) too_many = true;
        else ++c.count;
        continue;
      }
      long& p = c.params[c.count - 1];
      if (p < kMaxNumber) p = p * 10 + (b - '0');
    } else if (in_params && b >= 0x3C && b <= 0x3F) {
      return invalid(used, i + 1);  // a marker in the middle: nothing this frontend knows
    } else if (b >= 0x20 && b <= 0x2F) {
      if (in_params) inter_start = i;
    } else if (b >= 0x40 && b <= 0x7E) {
      c.intermediates = inter_start ? s.substr(inter_start, i - inter_start) : std::string_view();
      c.final = static_cast<char>(b);
      InputEvent e;
      if (too_many || !csi_event(c, e)) return invalid(used, i + 1);
      return complete(out, e, used, i + 1);
    } else {
      return invalid(used, i);  // cannot be part of a sequence: decoded afresh
    }
  }
  return Result::Partial;
}

Result parse_ss3(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 3) return Result::Partial;
  if (s[1] != 'O') return Result::NotMine;
  TermKey key;
  char f = s[2];
  if (cursor_key_for(f, key)) return complete(out, key_event(key), used, 3);
  if (f >= 'P' && f <= 'S') return complete(out, function_event(f - 'P' + 1), used, 3);
  if (f == 'M') return complete(out, key_event(TermKey::Enter), used, 3);
  // An unknown final ends the sequence whole; a byte that is no final (an ESC that starts the
  // next sequence, a control key) is decoded afresh.
  uint8_t b = byte_at(s, 2);
  if (b >= 0x40 && b <= 0x7E) return invalid(used, 3);
  return invalid(used, 2);
}

// ESC followed by something that is not a sequence: Esc, or Alt + a character.
Result parse_escape(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 2) return Result::Partial;
  uint8_t b = byte_at(s, 1);
  if (b >= 0x20 && b <= 0x7E) return complete(out, char_event(b, term_mod::kAlt), used, 2);
  if (b == 0x7F) return complete(out, key_event(TermKey::Backspace, term_mod::kAlt), used, 2);
  return complete(out, key_event(TermKey::Esc), used, 1);
}

Result parse_sequence(std::string_view s, InputEvent& out, size_t& used) {
  if (s.size() < 2) return Result::Partial;
  if (s[1] == 'O') return parse_ss3(s, out, used);
  if (s[1] != '[') return parse_escape(s, out, used);
  if (s.size() < 3) return Result::Partial;
  // The mouse reports first: their bytes do not follow the generic CSI grammar.
  if (s[2] == '<') return parse_sgr_mouse(s, out, used);
  if (s[2] == 'M') return parse_x10_mouse(s, out, used);
  return parse_csi(s, out, used);
}

Result parse_pasted(std::string_view s, InputEvent& out, size_t& used) {
  size_t common = 0;
  while (common < s.size() && common < kPasteEnd.size() && s[common] == kPasteEnd[common]) ++common;
  if (common == kPasteEnd.size()) return complete(out, kind_event(InputEvent::Kind::PasteEnd), used, common);
  if (common == s.size()) return Result::Partial;  // may still become the end marker
  uint8_t b = byte_at(s, 0);
  InputEvent e;
  if (b == kEsc) {
    e = key_event(TermKey::Esc);
    used = 1;
  } else if (b == 0x0D || b == 0x0A) {
    e = key_event(TermKey::Enter);
    e.ch = b;  // lets the parser fold CR LF into one line end
    used = 1;
  } else if (b == 0x09) {
    e = key_event(TermKey::Tab);
    used = 1;
  } else if (b < 0x20 || b == 0x7F) {
    return invalid(used, 1);
  } else {
    Result r = parse_plain(s, e, used);
    if (r != Result::Complete) return r;
  }
  e.pasted = true;
  out = e;
  return Result::Complete;
}

}  // namespace

ParseResult parse_terminal_input(std::string_view bytes, bool in_paste, InputEvent& event, size_t& used) {
  used = 0;
  if (bytes.empty()) return Result::Partial;
  if (in_paste) return parse_pasted(bytes, event, used);
  if (byte_at(bytes, 0) == kEsc) return parse_sequence(bytes, event, used);
  return parse_plain(bytes, event, used);
}

int hold_limit_ms(InputHold hold) {
  switch (hold) {
    case InputHold::Esc: return kEscHoldMs;
    case InputHold::Sequence: return kSequenceHoldMs;
    case InputHold::Remnant: return kRemnantHoldMs;
    default: return 0;
  }
}

InputHold InputParser::hold() const {
  if (remnant_ != Remnant::None) return InputHold::Remnant;
  if (held_.empty()) return InputHold::None;
  if (held_.size() == 1 && static_cast<uint8_t>(held_[0]) == kEsc && !in_paste_) return InputHold::Esc;
  return InputHold::Sequence;
}

size_t InputParser::skip_remnant(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && remnant_ != Remnant::None) {
    uint8_t b = byte_at(s, i);
    switch (remnant_) {
      case Remnant::AfterEsc:
        if (b != '[') {
          remnant_ = Remnant::None;
        } else if (i + 1 >= s.size()) {
          return i;  // "[" alone: the next read tells
        } else if (s[i + 1] == '<') {
          i += 2;
          remnant_ = Remnant::Mouse;
        } else {
          remnant_ = Remnant::None;
        }
        break;
      case Remnant::Mouse:
        if ((b >= '0' && b <= '9') || b == ';' || b == '-') {
          ++i;
        } else {
          if (b == 'M' || b == 'm') ++i;
          remnant_ = Remnant::None;
        }
        break;
      case Remnant::Csi:
        if (b >= 0x20 && b <= 0x3F) {
          ++i;
        } else {
          if (b >= 0x40 && b <= 0x7E) ++i;
          remnant_ = Remnant::None;
        }
        break;
      case Remnant::Ss3:
        if (b >= 0x40 && b <= 0x7E) ++i;
        remnant_ = Remnant::None;
        break;
      case Remnant::None: break;
    }
  }
  return i;
}

void InputParser::feed(const uint8_t* bytes, size_t n, std::vector<InputEvent>& out) {
  held_.append(reinterpret_cast<const char*>(bytes), n);
  std::string_view s(held_);
  size_t pos = skip_remnant(s);
  if (remnant_ != Remnant::None) {
    held_.erase(0, pos);
    return;
  }
  while (pos < s.size()) {
    InputEvent e;
    size_t used = 0;
    Result r = parse_terminal_input(s.substr(pos), in_paste_, e, used);
    if (r == Result::Partial) break;
    pos += used;
    if (r != Result::Complete) continue;
    if (e.kind == InputEvent::Kind::PasteBegin) {
      in_paste_ = true;
      paste_cr_ = false;
      continue;
    }
    if (e.kind == InputEvent::Kind::PasteEnd) {
      in_paste_ = false;
      continue;
    }
    if (e.pasted) {
      bool lf_after_cr = e.key == TermKey::Enter && e.ch == 0x0A && paste_cr_;
      paste_cr_ = e.key == TermKey::Enter && e.ch == 0x0D;
      if (lf_after_cr) continue;
      if (e.key == TermKey::Enter) e.ch = 0;
    }
    out.push_back(e);
  }
  held_.erase(0, pos);
}

void InputParser::flush(std::vector<InputEvent>& out) {
  if (remnant_ != Remnant::None) {
    // The rest did not come: what is held ("[" after an Esc) is what it is alone.
    remnant_ = Remnant::None;
    std::string rest;
    rest.swap(held_);
    feed(rest, out);
    return;
  }
  std::string_view s(held_);
  if (in_paste_ || s.empty() || byte_at(s, 0) != kEsc) {
    held_.clear();
  } else if (s.size() == 1) {
    out.push_back(key_event(TermKey::Esc));
    remnant_ = Remnant::AfterEsc;
  } else if (s[1] == 'O') {
    remnant_ = Remnant::Ss3;
  } else if (s[1] == '[') {
    remnant_ = s.size() >= 3 && s[2] == '<' ? Remnant::Mouse : Remnant::Csi;
  }
  held_.clear();
}

// --- keys of the PC ------------------------------------------------------------------------------

namespace {

KeyAction press(PcKey key) {
  KeyAction a;
  if (key.scan == 0) return a;
  a.kind = KeyAction::Kind::Press;
  a.key = key;
  return a;
}

KeyAction char_action(const InputEvent& e) {
  if (e.mods & term_mod::kAlt) return {};
  if (!e.pasted && e.ch == kPowerOffByte) return KeyAction{KeyAction::Kind::PowerOff, {}};
  if (!e.pasted && e.ch == kSuspendByte) return KeyAction{KeyAction::Kind::Suspend, {}};
  if (!e.pasted && e.ch == kCtrlBreakByte) return press(keys::kCtrlBreak);
  if (e.ch == 0x03) return press(keys::kCtrlC);
  if (e.ch < 0x80) return press(keyboard_key_for_char(static_cast<uint8_t>(e.ch)));
  // A character of code page 437's upper half (or a glyph of its control codes): the PC key that
  // types it, if there is one.
  int code = unicode_to_cp437(e.ch);
  if (code < 0) return {};
  return press(keyboard_key_for_char(static_cast<uint8_t>(code)));
}

}  // namespace

KeyAction map_key(const InputEvent& e) {
  if (e.kind != InputEvent::Kind::Key) return {};
  if (e.key == TermKey::Char) return char_action(e);
  if (e.mods != 0) return {};
  switch (e.key) {
    case TermKey::Enter: return press(keys::kEnter);
    case TermKey::Backspace: return press(keys::kBackspace);
    case TermKey::Tab: return press(keys::kTab);
    case TermKey::Esc: return press(keys::kEsc);
    case TermKey::Up: return press(keys::kUp);
    case TermKey::Down: return press(keys::kDown);
    case TermKey::Left: return press(keys::kLeft);
    case TermKey::Right: return press(keys::kRight);
    case TermKey::Home: return press(keys::kHome);
    case TermKey::End: return press(keys::kEnd);
    case TermKey::Insert: return press(keys::kInsert);
    case TermKey::Delete: return press(keys::kDelete);
    case TermKey::PageUp: return press(keys::kPageUp);
    case TermKey::PageDown: return press(keys::kPageDown);
    case TermKey::Function:
      if (e.number >= 1 && e.number <= 10) return press(keys::function_key(e.number));
      return {};
    default: return {};
  }
}
