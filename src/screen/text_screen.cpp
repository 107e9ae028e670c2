#include "screen/text_screen.h"

#include <runtime.h>

namespace {

constexpr int kVideoInterrupt = 0x10;
constexpr int kDosInterrupt = 0x21;
constexpr int kMouseInterrupt = 0x33;

constexpr uint16_t kColorSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint8_t kMonoMode = 7;

// CRT input status register 1: 3DAh on a colour adapter, 3BAh on a monochrome one. A VGA decodes
// only the port of the adapter it emulates; the other floats high.
constexpr uint16_t kColorStatusPort = 0x3DA;
constexpr uint16_t kMonoStatusPort = 0x3BA;
constexpr uint8_t kStatusVerticalRetrace = 0x08;
// About 65 ms of polls at a microsecond each: more than three frames at the slowest (50 Hz)
// refresh, so the bound only ends the wait where the status port has no retrace bit (an adapter
// that never sets it, or a port that reads 0): the write then goes ahead instead of hanging.
constexpr uint16_t kRetracePollLimit = 65535;

constexpr uint16_t kCursorOff = 0x6F00;     // start line 6Fh: its cursor-off bit 20h set
constexpr uint16_t kCursorLines67 = 0x0607;  // scan lines 6 to 7
constexpr int kCellBytes = 2;
constexpr int kRowBytes = kScreenColumns * kCellBytes;

enum DirectMouseFunction : uint16_t { kMouseShow = 1, kMouseHide = 2 };

char format_text[kFormatBufferSize];
// The cell of the next direct write: its segment fixed by video_init, its offset set by
// cell_address.
FarPtr cell_ptr = {0, kColorSegment};
uint16_t status_port = kColorStatusPort;

void bios_video(REGS& regs) { int86(kVideoInterrupt, &regs, &regs); }

// Hide or show the mouse cursor around a write of many cells, issued straight to the driver so
// that MouseRegs keeps what the caller read. The title box is painted before the driver check
// has seen a driver, so an empty vector (0000:0000, no driver loaded) is left alone.
void mouse_direct(DirectMouseFunction function) {
  FarPtr vector = far_vector(kMouseInterrupt);
  if (vector.seg == 0 && vector.off == 0) return;
  REGS regs{};
  regs.x.ax = function;
  int86(kMouseInterrupt, &regs, &regs);
}

// The byte at off in text memory; offsets wrap within the segment as on the machine.
FarPtr text_byte(uint16_t off) { return FarPtr{off, cell_ptr.seg}; }

// One cell at off; the offset of the next.
uint16_t put_cell(uint16_t off, char character, uint8_t attr) {
  far_poke(text_byte(off), static_cast<uint8_t>(character));
  far_poke(text_byte(static_cast<uint16_t>(off + 1)), attr);
  return static_cast<uint16_t>(off + kCellBytes);
}

void reset_format_buffer() {
  for (int i = 0; i < kFormatBufferSize - 1; ++i) format_text[i] = ' ';
  format_text[kFormatBufferSize - 1] = '\0';
}

}  // namespace

uint8_t is_color = 0;
uint8_t current_attr = 0;
char* format_buffer = format_text;
uint8_t screen_save[kScreenBytes];

uint8_t attr_pair(uint8_t color, uint8_t mono) { return is_color ? color : mono; }

void busy_delay(uint16_t n) {
  uint16_t counter = static_cast<uint16_t>(n << 2);
  while (counter != 0) {
    cpu_spin(65536);
    --counter;
  }
}

void cursor_goto(int col, int row) {
  REGS regs{};
  regs.h.ah = 0x02;
  regs.h.bh = 0;
  regs.h.dh = static_cast<uint8_t>(row);
  regs.h.dl = static_cast<uint8_t>(col);
  bios_video(regs);
}

void put_char_attr(uint8_t character, uint8_t attr) {
  REGS regs{};
  regs.h.ah = 0x09;
  regs.h.al = character;
  regs.h.bh = 0;
  regs.h.bl = attr;
  regs.x.cx = 1;
  bios_video(regs);
}

void kbd_flush() {
  REGS regs{};
  regs.x.ax = 0x0C06;
  regs.h.dl = 0xFF;
  int86(kDosInterrupt, &regs, &regs);
}

void video_set_text_mode() {
  REGS regs{};
  regs.x.ax = 0x0003;
  bios_video(regs);
}

uint8_t video_init() {
  video_set_text_mode();
  REGS regs{};
  regs.h.ah = 0x0F;
  bios_video(regs);
  // A monochrome BIOS stays in mode 7 whatever text mode was asked for.
  bool mono = regs.h.al == kMonoMode;
  cell_ptr.seg = mono ? kMonoSegment : kColorSegment;
  status_port = mono ? kMonoStatusPort : kColorStatusPort;
  cursor_hide();
  return cell_ptr.seg == kMonoSegment ? 0 : 1;
}

void cursor_hide() {
  REGS regs{};
  regs.h.ah = 0x01;
  regs.x.cx = kCursorOff;
  bios_video(regs);
}

void cursor_show() {
  REGS regs{};
  regs.h.ah = 0x01;
  regs.x.cx = kCursorLines67;
  bios_video(regs);
}

void cell_address(int col, int row) {
  cell_ptr.off = static_cast<uint16_t>(row * kRowBytes + col * kCellBytes);
  wait_retrace();
}

void wait_retrace() {
  for (uint16_t polls = 0; polls < kRetracePollLimit; ++polls)
    if (inp(status_port) & kStatusVerticalRetrace) return;
}

void put_text(int col, int row, const char* text, uint8_t count, uint8_t attr) {
  cell_address(col, row);
  if (text[0] == '\0') return;
  uint16_t off = cell_ptr.off;
  int repeat = count == 0 ? 256 : count;
  for (int i = 0; i < repeat; ++i) off = put_cell(off, text[0], attr);
  for (const char* p = text + 1; *p != '\0'; ++p) off = put_cell(off, *p, attr);
}

void fill_attr(int col, int row, uint16_t count, uint8_t attr) {
  mouse_direct(kMouseHide);
  if (count != 0) {
    cell_address(col, row);
    uint16_t off = cell_ptr.off;
    for (uint16_t i = 0; i < count; ++i, off = static_cast<uint16_t>(off + kCellBytes))
      far_poke(text_byte(static_cast<uint16_t>(off + 1)), attr);
  }
  mouse_direct(kMouseShow);
}

void save_rect(int col, int row, int width, int height, uint8_t* buffer) {
  mouse_direct(kMouseHide);
  for (int r = 0; r < height; ++r) {
    cell_address(col, row + r);
    for (int i = 0; i < width * kCellBytes; ++i) *buffer++ = far_peek(text_byte(static_cast<uint16_t>(cell_ptr.off + i)));
  }
  mouse_direct(kMouseShow);
}

void restore_rect(int col, int row, int width, int height, const uint8_t* buffer) {
  mouse_direct(kMouseHide);
  for (int r = 0; r < height; ++r) {
    cell_address(col, row + r);
    for (int i = 0; i < width * kCellBytes; ++i) far_poke(text_byte(static_cast<uint16_t>(cell_ptr.off + i)), *buffer++);
  }
  mouse_direct(kMouseShow);
}

void text_screen_load() {
  is_color = 0;
  current_attr = 0;
  reset_format_buffer();
  format_buffer = format_text;
  for (uint8_t& b : screen_save) b = 0;
  cell_ptr = {0, kColorSegment};
  status_port = kColorStatusPort;
}
