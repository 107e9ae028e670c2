// What an xterm-compatible terminal sends: keys, SGR mouse reports, focus and paste markers, and
// the replies to the frontend's capability probes, decoded from the byte stream incrementally
// (a sequence may be split across reads). Also the mapping of decoded keys to the PC's keys and
// to the frontend's own host keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard.h"

enum class TermKey : uint8_t {
  Char,  // a character: a Unicode code point, or a control code 00h-1Fh typed with Ctrl
  Enter,
  Backspace,
  Tab,
  BackTab,
  Esc,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  Function,  // F1..F12 in `number`
};

namespace term_mod {
constexpr uint8_t kShift = 0x01;
constexpr uint8_t kAlt = 0x02;
constexpr uint8_t kCtrl = 0x04;
}  // namespace term_mod

enum class MouseAction : uint8_t { Press, Release, Motion, Wheel };

struct InputEvent {
  enum class Kind : uint8_t {
    Key,
    Mouse,
    FocusIn,
    FocusOut,
    ModeReport,        // DECRQM reply: `mode` and `value` (1 set, 2 reset, 0 unknown, 3/4 permanent)
    CellSize,          // CSI 16 t reply: `cell_w`, `cell_h` in pixels
    DeviceAttributes,  // DA1 reply: every probe sent before it has been answered
    PasteBegin,        // bracketed paste markers: InputParser keeps them and gives out none
    PasteEnd,
  };
  Kind kind = Kind::Key;
  // Key
  TermKey key = TermKey::Char;
  uint32_t ch = 0;      // TermKey::Char
  int number = 0;       // TermKey::Function
  uint8_t mods = 0;     // term_mod bits
  bool pasted = false;  // inside a bracketed paste: text, never a command
  // Mouse: the button (0 left, 1 middle, 2 right, 3 none; wheel 0 up, 1 down, 2/3 sideways) and
  // the 1-based position as the terminal reported it (cells, or pixels in SGR-pixel mode; may be
  // negative or beyond the window while dragging).
  MouseAction action = MouseAction::Motion;
  int button = 3;
  int x = 0, y = 0;
  // ModeReport
  int mode = 0, value = 0;
  // CellSize
  int cell_w = 0, cell_h = 0;

  bool operator==(const InputEvent&) const = default;
};

enum class ParseResult : uint8_t {
  Complete,  // one item decoded: `used` bytes and, when it means something, an event
  Partial,   // the bytes so far may start an item: more are needed
  NotMine,   // the bytes do not start an item of this kind (the next decoder is tried)
  Invalid,   // garbage or an unknown sequence: drop `used` bytes without effect
};

// Decodes one item at the start of `bytes` (Complete: `event` and `used` are set; Invalid:
// `used` says how much to drop). `in_paste` says a bracketed paste is open: then everything but
// the end marker is text.
ParseResult parse_terminal_input(std::string_view bytes, bool in_paste, InputEvent& event, size_t& used);

// What the parser holds back, and so how long the caller waits for more before it flushes.
enum class InputHold : uint8_t {
  None,
  Esc,       // a lone ESC: the Esc key, unless the rest of a sequence follows at once
  Sequence,  // a started sequence (CSI, SS3, a UTF-8 character): its rest is on its way
  Remnant,   // a sequence was cut by the time-out: what may be its rest is dropped, not typed
};

// How long a hold lasts without a byte: a terminal writes a key's sequence at once, so a lone
// ESC is the Esc key soon; a remote terminal's link may pause inside a sequence (100 ms and more
// is common over the network); a cut sequence's rest may come later still.
constexpr int kEscHoldMs = 40;
constexpr int kSequenceHoldMs = 150;
constexpr int kRemnantHoldMs = 1000;
int hold_limit_ms(InputHold hold);

class InputParser {
 public:
  // Appends the events decoded from the bytes; an incomplete sequence at the end is kept for
  // the next call.
  void feed(const uint8_t* bytes, size_t n, std::vector<InputEvent>& out);
  void feed(std::string_view bytes, std::vector<InputEvent>& out) {
    feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  }
  // What is held back (hold_limit_ms says for how long the caller waits before it flushes).
  InputHold hold() const;
  // Bytes are held back waiting for the rest of a sequence (a remnant holds none).
  bool pending() const { return !held_.empty(); }
  // No more bytes came within the hold's limit: a held lone ESC is the Esc key; any other
  // incomplete sequence is garbage, and so are the bytes of its rest that may still come (the
  // parser then holds a remnant); a remnant's time is up, and bytes decode as usual again.
  void flush(std::vector<InputEvent>& out);
  bool in_paste() const { return in_paste_; }

 private:
  // The rest of a cut sequence, as far as it can be told from what a person types.
  enum class Remnant : uint8_t {
    None,
    AfterEsc,  // an ESC went out as the Esc key: "[<" next is a mouse report's rest
    Mouse,     // an SGR mouse report's rest: digits, ';', '-', up to its final M or m
    Csi,       // a CSI's rest: parameter and intermediate bytes, up to its final byte
    Ss3,       // an SS3's final byte
  };
  size_t skip_remnant(std::string_view s);  // drops the remnant's bytes at the start of s

  std::string held_;
  Remnant remnant_ = Remnant::None;
  bool in_paste_ = false;
  bool paste_cr_ = false;  // the last pasted byte was CR: a following LF is the same line end
};

// What a decoded key does.
struct KeyAction {
  enum class Kind : uint8_t { None, Press, PowerOff, Suspend };
  Kind kind = Kind::None;
  PcKey key;
};

// The frontend's own keys. Ctrl-] (1Dh) powers the PC off; Ctrl-Z (1Ah) suspends zemtest, as
// it suspends every full-screen program; Ctrl-\ (1Ch) is Ctrl-Break, which has no byte of its
// own in a terminal. None reaches the program as itself.
constexpr uint8_t kPowerOffByte = 0x1D;
constexpr uint8_t kSuspendByte = 0x1A;
constexpr uint8_t kCtrlBreakByte = 0x1C;

// The PC key for a terminal key: printable characters (code page 437 where the PC has them),
// Enter, Backspace, Tab, Esc, the Ctrl letters (Ctrl-C is 2E03h), the cursor block and F1-F10.
// Keys the PC keyboard cannot type from here (Alt or other modifier combinations, F11, F12,
// characters outside code page 437) do nothing.
KeyAction map_key(const InputEvent& event);
