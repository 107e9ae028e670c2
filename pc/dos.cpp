#include "dos.h"

#include <cstdio>

#include "bda.h"
#include "dos_console.h"
#include "dos_handles.h"
#include "dos_memory.h"
#include "dos_process.h"
#include "host.h"
#include "machine.h"
#include "pit.h"
#include "rtc.h"
#include "video.h"

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlP = 0x10;
constexpr uint8_t kCtrlT = 0x14;
constexpr uint8_t kCtrlU = 0x15;
constexpr uint8_t kEsc = 0x1B;  // the console's CANCEL key in 0Ah
constexpr uint8_t kDel = 0x7F;

// Scan codes of the extended keys that 0Ah's line editor knows.
constexpr uint8_t kScanF1 = 0x3B;     // copy one template character
constexpr uint8_t kScanF3 = 0x3D;     // copy the rest of the template
constexpr uint8_t kScanLeft = 0x4B;   // erase one character
constexpr uint8_t kScanRight = 0x4D;  // as F1
constexpr uint8_t kScanDelete = 0x53; // skip one template character

constexpr uint16_t kKeyCtrlPrtSc = 0x7200;  // INT 16h word of Ctrl-PrtSc: read as ^P
constexpr uint8_t kAsciiGrey = 0xE0;        // ASCII byte of the grey keys on an enhanced keyboard

constexpr uint8_t kDrivesPresent = 3;       // A:, B: (A:'s phantom) and C:
constexpr int kCheckInterval = 64;          // output functions look for ^C every 64th character
constexpr uint32_t kDollarScanLimit = 0x10000;  // 09h gives up on a string with no '$' in its segment
// What a character through the console device costs, about one I/O cycle (the real device is
// slower): a long write lets virtual time pass, 64 KB of it about 65 ms, instead of none.
constexpr Micros kConsoleByteUs = 1;
constexpr int kFlushLimit = 64;             // more keys than the BIOS buffer holds

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kVideoTeletype = 0x0E;  // AH: write AL on the active page, advancing the cursor
constexpr uint8_t kRtcInterrupt = 0x1A;
constexpr uint8_t kRtcSetTime = 0x03;     // AH: CH hours, CL minutes, DH seconds (BCD), DL DST
constexpr uint8_t kRtcReadDate = 0x04;    // AH: CH century, CL year, DH month, DL day (BCD)
constexpr uint8_t kRtcSetDate = 0x05;
constexpr uint8_t kCriticalFail = 0x03;   // INT 24h's answer: fail the call
constexpr uint16_t kConsoleLineSize = 128;  // AH=3Fh's line: 127 characters and the CR

constexpr uint32_t kHundredthsPerHour = 360000;
constexpr uint32_t kHundredthsPerMinute = 6000;

// A Ctrl-C handler returned to DOS: the interrupted function runs again from the start.
struct Restart {};

// --- console output ------------------------------------------------------------------------------

// The console device: the host's standard output until the program uses the video, then the
// BIOS teletype, INT 10h AH=0Eh, through its vector: whoever hooks INT 10h (the mouse driver,
// to keep its cursor out of the way) sees DOS's output too.
void console_byte(Pc& pc, uint8_t ch) {
  if (!pc.video.touched) {
    if (pc.host) pc.host->console_out(pc, &ch, 1);
    return;
  }
  Regs r;
  r.set_ah(kVideoTeletype);
  r.set_al(ch);
  machine_int(pc, kVideoInterrupt, r);
}

// DOS's character output: keeps DOS's column (printable characters advance it, CR zeroes it, BS
// backs it up; other control codes and DEL leave it) and expands TAB to the next multiple of 8.
void out_char(Pc& pc, uint8_t ch) {
  uint8_t& column = pc.dos.output_column;
  if (ch == kTab) {
    do {
      console_byte(pc, ' ');
      ++column;
    } while (column % 8 != 0);
    return;
  }
  console_byte(pc, ch);
  if (ch >= 0x20 && ch != kDel)
    ++column;
  else if (ch == kCr)
    column = 0;
  else if (ch == kBs && column > 0)
    --column;
}

// --- console input -------------------------------------------------------------------------------

bool bios_key_ready(Pc& pc, uint16_t& key) {
  Regs r;
  r.set_ah(0x01);
  r.flags = Regs::kZero;  // an INT 16h that does not answer reads as "no key"
  machine_int(pc, 0x16, r);
  if (r.zero()) return false;
  key = r.ax;
  return true;
}

uint16_t bios_read_key(Pc& pc) {
  Regs r;
  r.set_ah(0x00);
  machine_int(pc, 0x16, r);
  return r.ax;
}

bool is_extended(uint16_t key) {
  uint8_t ascii = static_cast<uint8_t>(key);
  return ascii == kNul || (ascii == kAsciiGrey && (key >> 8) != 0);
}

// The byte the console driver makes of a BIOS key word.
uint8_t first_byte(uint16_t key) {
  if (key == kKeyCtrlPrtSc) return kCtrlP;
  return is_extended(key) ? kNul : static_cast<uint8_t>(key);
}

// The next byte the console would give, left where it is; false when none is waiting. A word
// 0000h (what the BIOS stores for Ctrl-Break) is no key and is taken away.
bool con_peek(Pc& pc, uint8_t& ch) {
  if (pc.dos.break_pending) {
    ch = kCtrlC;
    return true;
  }
  if (pc.dos.pending_scan) {
    ch = pc.dos.pending_scan;
    return true;
  }
  for (int i = 0; i < kFlushLimit; ++i) {
    uint16_t key = 0;
    if (!bios_key_ready(pc, key)) return false;
    if (key != 0) {
      ch = first_byte(key);
      return true;
    }
    bios_read_key(pc);
  }
  return false;
}

// Takes the next byte, waiting for one with interrupts on. An extended key gives 00h and leaves
// its scan code for the next read.
uint8_t con_read(Pc& pc) {
  for (;;) {
    if (pc.dos.break_pending) {
      pc.dos.break_pending = false;
      return kCtrlC;
    }
    if (pc.dos.pending_scan) {
      uint8_t scan = pc.dos.pending_scan;
      pc.dos.pending_scan = 0;
      return scan;
    }
    uint16_t key = 0;
    if (!bios_key_ready(pc, key)) {
      machine_wait(pc);
      continue;
    }
    key = bios_read_key(pc);
    if (key == 0) continue;
    if (key != kKeyCtrlPrtSc && is_extended(key)) pc.dos.pending_scan = static_cast<uint8_t>(key >> 8);
    return first_byte(key);
  }
}

// Type-ahead thrown away: the BIOS buffer and the console driver's own pending byte.
void con_flush(Pc& pc) {
  pc.dos.pending_scan = 0;
  pc.dos.break_pending = false;
  uint16_t key = 0;
  for (int i = 0; i < kFlushLimit && bios_key_ready(pc, key); ++i) bios_read_key(pc);
}

// --- Ctrl-C --------------------------------------------------------------------------------------

// "^C" CR LF, then INT 23h with the caller's registers. The default handler ends the program; one
// that returns makes DOS run the function again.
[[noreturn]] void ctrl_c(Pc& pc, const Regs& entry) {
  out_char(pc, '^');
  out_char(pc, 'C');
  out_char(pc, kCr);
  out_char(pc, kLf);
  Regs r = entry;
  machine_int(pc, 0x23, r);
  throw Restart{};
}

// A checking function looks at the next key: ^C (or a Ctrl-Break) first in the type-ahead is
// taken and acted on.
void check_break(Pc& pc, const Regs& entry) {
  uint8_t ch = 0;
  if (con_peek(pc, ch) && ch == kCtrlC) {
    con_read(pc);
    ctrl_c(pc, entry);
  }
}

uint8_t con_read_checked(Pc& pc, const Regs& entry) {
  uint8_t ch = con_read(pc);
  if (ch == kCtrlC) ctrl_c(pc, entry);
  return ch;
}

// Output of 02h, 09h and 40h: like MS-DOS, the keyboard is looked at only before every 64th
// character, so a short write after a ^C usually goes out whole.
void out_checked(Pc& pc, uint8_t ch, const Regs& entry) {
  pc.dos.output_count = static_cast<uint8_t>((pc.dos.output_count + 1) % kCheckInterval);
  if (pc.dos.output_count == 0) {
    // The time of the last kCheckInterval characters: timers run, interrupts wait for the end
    // of the call, and a power-off ends even a write of a whole segment.
    machine_spin(pc, kCheckInterval * kConsoleByteUs);
    check_break(pc, entry);
  }
  out_char(pc, ch);
}

// --- 0Ah buffered input --------------------------------------------------------------------------

bool version_at_least(const Pc& pc, uint8_t major, uint8_t minor) {
  return pc.config.dos_major > major || (pc.config.dos_major == major && pc.config.dos_minor >= minor);
}

// The line DOS edits: kept apart from the caller's buffer, which is written only when Enter ends
// the line (so a ^C restart finds the template as it was).
class LineEditor {
 public:
  LineEditor(Pc& pc, const Regs& entry) : LineEditor(pc, entry, entry.ds, entry.dx) {}
  // A buffer of DOS's own, the caller's registers kept for a Ctrl-C.
  LineEditor(Pc& pc, const Regs& entry, uint16_t seg, uint16_t off) : pc_(pc), entry_(entry), seg_(seg), off_(off) {}

  void run() {
    size_ = byte(0);
    if (size_ == 0) return;
    load_template();
    input_column_ = pc_.dos.output_column;
    for (;;) {
      uint8_t ch = con_read_checked(pc_, entry_);
      if (ch == kNul) {
        extended_key(con_read(pc_));
        continue;
      }
      switch (ch) {
        case kCr:  // Enter ends the line
          finish();
          return;
        case kLf:  // ignored on an empty line; else a new screen line, nothing stored
          if (count_ > 0) {
            out_char(pc_, kCr);
            out_char(pc_, kLf);
          }
          break;
        case kBs:  // erase the last character
        case kDel:
          erase_last();
          break;
        case kEsc:  // cancel the line
          cancel_line();
          break;
        default:  // any other byte, control codes included, is stored
          add(ch);
          break;
      }
    }
  }

 private:
  uint8_t byte(int i) const { return mem_read8(pc_, seg_, static_cast<uint16_t>(off_ + i)); }
  void set_byte(int i, uint8_t v) { mem_write8(pc_, seg_, static_cast<uint16_t>(off_ + i), v); }

  // The previous line is a template only when its count fits and a CR ends it.
  void load_template() {
    uint8_t length = byte(1);
    if (length >= size_ || byte(2 + length) != kCr) return;
    for (int i = 0; i < length; ++i) template_[i] = byte(2 + i);
    template_length_ = length;
  }

  bool full() const { return count_ >= size_ - 1; }

  void echo(uint8_t ch) {
    bool glyph = ch >= 0x20 || ch == kTab || ((ch == kCtrlT || ch == kCtrlU) && version_at_least(pc_, 3, 30));
    if (glyph) {
      if (ch < 0x20 && ch != kTab) {  // pilcrow and section sign: one column on screen
        console_byte(pc_, ch);
        ++pc_.dos.output_column;
      } else {
        out_char(pc_, ch);
      }
      return;
    }
    out_char(pc_, '^');
    out_char(pc_, static_cast<uint8_t>(ch + 0x40));
  }

  // Stored and echoed while there is room (the last place is for the CR); else the bell.
  void add(uint8_t ch) {
    if (full()) {
      out_char(pc_, kBel);
      return;
    }
    start_column_[count_] = pc_.dos.output_column;
    line_[count_++] = ch;
    if (template_pos_ < template_length_) ++template_pos_;  // typing overwrites the template
    echo(ch);
  }

  // BS, space, BS back to the column where the character's echo began: once for a glyph, twice
  // for a ^X pair, as often as a TAB took.
  void erase_last() {
    if (count_ == 0) return;
    --count_;
    if (template_pos_ > 0) --template_pos_;
    while (pc_.dos.output_column > start_column_[count_]) {
      out_char(pc_, kBs);
      out_char(pc_, ' ');
      out_char(pc_, kBs);
    }
  }

  // Esc: '\', a new line indented to where input began, and the line starts again empty.
  void cancel_line() {
    out_char(pc_, '\\');
    out_char(pc_, kCr);
    out_char(pc_, kLf);
    while (pc_.dos.output_column < input_column_) out_char(pc_, ' ');
    count_ = 0;
    template_pos_ = 0;
  }

  void copy_from_template() {
    if (template_pos_ < template_length_) add(template_[template_pos_]);
  }

  // The template keys F1, F3, Right and Del, and Left to erase; every other extended key is
  // neither stored nor echoed. DOS's other template keys (F2 and F4 with their target character,
  // F5 new template, F6 ^Z, F7 NUL, Ins) are not modelled and are ignored with the rest.
  void extended_key(uint8_t scan) {
    switch (scan) {
      case kScanF1:  // copy one template character
      case kScanRight:
        copy_from_template();
        break;
      case kScanF3:  // copy the rest of the template
        while (template_pos_ < template_length_) {
          bool was_full = full();
          copy_from_template();
          if (was_full) break;
        }
        break;
      case kScanLeft:  // erase the last character
        erase_last();
        break;
      case kScanDelete:  // skip one template character
        if (template_pos_ < template_length_) ++template_pos_;
        break;
      default:  // ignored
        break;
    }
  }

  // Enter: the line and its CR into the caller's buffer, the count without the CR; the CR is
  // echoed alone, so the cursor stays on the line.
  void finish() {
    for (int i = 0; i < count_; ++i) set_byte(2 + i, line_[i]);
    set_byte(2 + count_, kCr);
    set_byte(1, static_cast<uint8_t>(count_));
    out_char(pc_, kCr);
  }

  Pc& pc_;
  const Regs& entry_;
  uint16_t seg_, off_;
  int size_ = 0;
  uint8_t template_[256] = {};
  int template_length_ = 0;
  int template_pos_ = 0;
  uint8_t line_[256] = {};
  uint8_t start_column_[256] = {};
  int count_ = 0;
  uint8_t input_column_ = 0;
};

// --- time ----------------------------------------------------------------------------------------

// DOS's clock driver keeps the time of day as the BIOS tick count and reaches it through INT 1Ah:
// AH=00h reads it, with AL = the midnight flag (cleared by the read), so a midnight passed since
// the last read advances the day; AH=01h sets it.
uint32_t read_tick_count(Pc& pc) {
  Regs r;
  r.set_ah(0x00);
  machine_int(pc, 0x1A, r);
  if (r.al()) ++pc.dos.days;
  return (static_cast<uint32_t>(r.cx) << 16) | r.dx;
}

void write_tick_count(Pc& pc, uint32_t ticks) {
  Regs r;
  r.set_ah(0x01);
  r.cx = static_cast<uint16_t>(ticks >> 16);
  r.dx = static_cast<uint16_t>(ticks);
  machine_int(pc, 0x1A, r);
}

void get_time(Pc& pc, Regs& r) {
  uint32_t h = dos_ticks_to_hundredths(read_tick_count(pc));
  r.set_ch(static_cast<uint8_t>(h / kHundredthsPerHour));
  r.set_cl(static_cast<uint8_t>(h / kHundredthsPerMinute % 60));
  r.set_dh(static_cast<uint8_t>(h / 100 % 60));
  r.set_dl(static_cast<uint8_t>(h % 100));
  r.set_al(0);
}

// DOS 3.30 and later keep the CMOS clock with the DOS time: INT 1Ah AH=03h, in BCD, standard
// time. Hundredths are lost.
void write_clock_time(Pc& pc, uint8_t hour, uint8_t minute, uint8_t second) {
  Regs clock;
  clock.set_ah(kRtcSetTime);
  clock.set_ch(rtc_to_bcd(hour));
  clock.set_cl(rtc_to_bcd(minute));
  clock.set_dh(rtc_to_bcd(second));
  machine_int(pc, kRtcInterrupt, clock);
  rtc_restart_second(pc);
}

// --- date ----------------------------------------------------------------------------------------

// The date at power-on, from the CMOS clock (INT 1Ah AH=04h); 1980-01-01 if it makes no sense.
uint32_t read_clock_date(Pc& pc) {
  Regs r;
  r.set_ah(kRtcReadDate);
  machine_int(pc, kRtcInterrupt, r);
  DosDate d;
  d.year = static_cast<uint16_t>(rtc_from_bcd(r.ch()) * 100 + rtc_from_bcd(r.cl()));
  d.month = rtc_from_bcd(r.dh());
  d.day = rtc_from_bcd(r.dl());
  return dos_date_valid(d) ? dos_date_to_days(d) : 0;
}

void get_date(Pc& pc, Regs& r) {
  read_tick_count(pc);  // a midnight passed moves the day on
  DosDate d = dos_days_to_date(pc.dos.boot_day + pc.dos.days);
  r.cx = d.year;
  r.set_dh(d.month);
  r.set_dl(d.day);
  r.set_al(static_cast<uint8_t>(rtc_day_of_week(d.year, d.month, d.day) - 1));  // 0 = Sunday
}

void set_date(Pc& pc, Regs& r) {
  DosDate d{r.cx, r.dh(), r.dl()};
  if (!dos_date_valid(d)) {
    r.set_al(0xFF);
    return;
  }
  read_tick_count(pc);
  pc.dos.boot_day = dos_date_to_days(d);
  pc.dos.days = 0;
  if (version_at_least(pc, 3, 30)) {
    Regs clock;
    clock.set_ah(kRtcSetDate);
    clock.set_ch(rtc_to_bcd(static_cast<uint8_t>(d.year / 100)));
    clock.set_cl(rtc_to_bcd(static_cast<uint8_t>(d.year % 100)));
    clock.set_dh(rtc_to_bcd(d.month));
    clock.set_dl(rtc_to_bcd(d.day));
    machine_int(pc, kRtcInterrupt, clock);
  }
  r.set_al(0);
}

void set_time(Pc& pc, Regs& r) {
  if (r.ch() >= 24 || r.cl() >= 60 || r.dh() >= 60 || r.dl() >= 100) {
    r.set_al(0xFF);
    return;
  }
  uint32_t h = r.ch() * kHundredthsPerHour + r.cl() * kHundredthsPerMinute + r.dh() * 100u + r.dl();
  write_tick_count(pc, dos_hundredths_to_ticks(h));
  if (version_at_least(pc, 3, 30)) write_clock_time(pc, r.ch(), r.cl(), r.dh());
  r.set_al(0);
}

// --- INT 21h -------------------------------------------------------------------------------------

void write_dollar_string(Pc& pc, Regs& r, const Regs& entry) {
  for (uint32_t i = 0; i < kDollarScanLimit; ++i) {
    uint8_t ch = mem_read8(pc, r.ds, static_cast<uint16_t>(r.dx + i));
    if (ch == '$') break;
    out_checked(pc, ch, entry);
  }
  r.set_al('$');
}

void direct_console_io(Pc& pc, Regs& r) {
  if (r.dl() != 0xFF) {  // output DL as it is: no ^C check, DOS's column untouched
    console_byte(pc, r.dl());
    r.set_al(r.dl());
    return;
  }
  uint8_t ch = 0;
  if (con_peek(pc, ch)) {
    r.set_al(con_read(pc));
    r.set_zero(false);
  } else {
    r.set_al(0);
    r.set_zero(true);
  }
}

void dos_function(Pc& pc, Regs& r, const Regs& entry);

void flush_and_run(Pc& pc, Regs& r, const Regs& entry) {
  con_flush(pc);
  switch (r.al()) {
    case 0x01:  // read with echo
    case 0x06:  // direct console I/O
    case 0x07:  // read, no echo, no ^C check
    case 0x08:  // read, no echo
    case 0x0A:  // buffered line input
      r.set_ah(r.al());
      dos_function(pc, r, entry);
      break;
    default:  // flush only
      r.set_al(0);
      break;
  }
}

void dos_function(Pc& pc, Regs& r, const Regs& entry) {
  switch (r.ah()) {
    case 0x01: {  // read a key with echo (extended keys: both bytes echoed)
      uint8_t ch = con_read_checked(pc, entry);
      out_char(pc, ch);
      r.set_al(ch);
      break;
    }
    case 0x02:  // write DL to standard output
      out_checked(pc, r.dl(), entry);
      r.set_al(r.dl());
      break;
    case 0x06:  // direct console I/O: DL=FFh a key if one is waiting, else write DL
      direct_console_io(pc, r);
      break;
    case 0x07:  // read a key, no echo, no ^C check
      r.set_al(con_read(pc));
      break;
    case 0x08:  // read a key, no echo
      r.set_al(con_read_checked(pc, entry));
      break;
    case 0x09:  // write the '$'-terminated string at DS:DX
      write_dollar_string(pc, r, entry);
      break;
    case 0x0A:  // buffered line input into DS:DX
      LineEditor(pc, entry).run();
      break;
    case 0x0B: {  // key status: AL = FFh when a key is waiting
      check_break(pc, entry);
      uint8_t ch = 0;
      r.set_al(con_peek(pc, ch) ? 0xFF : 0x00);
      break;
    }
    case 0x0C:  // flush type-ahead, then input function AL
      flush_and_run(pc, r, entry);
      break;
    case 0x0E:  // select drive DL (an absent drive is silently kept); AL = drive letters
      if (r.dl() < kDrivesPresent) pc.dos.current_drive = r.dl();
      r.set_al(pc.dos.drive_count);
      break;
    case 0x19:  // current drive
      r.set_al(pc.dos.current_drive);
      break;
    case 0x2A:  // get date
      get_date(pc, r);
      break;
    case 0x2B:  // set date
      set_date(pc, r);
      break;
    case 0x25:  // set interrupt vector AL to DS:DX
      machine_set_vector(pc, r.al(), FarAddr{r.ds, r.dx});
      break;
    case 0x2C:  // get time
      get_time(pc, r);
      break;
    case 0x2D:  // set time
      set_time(pc, r);
      break;
    case 0x30:  // DOS version: AL major, AH minor; BH OEM (Microsoft), BL:CX serial 0
      r.set_al(pc.config.dos_major);
      r.set_ah(pc.config.dos_minor);
      r.set_bh(0xFF);
      r.set_bl(0);
      r.cx = 0;
      break;
    case 0x35: {  // get interrupt vector AL into ES:BX
      FarAddr v = machine_vector(pc, r.al());
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x00:  // end the program
    case 0x31:  // stay resident
    case 0x4C:  // end the program with return code AL
    case 0x4D:  // the last program's return code
    case 0x51:  // current PSP
    case 0x62:
      dos_int21_process(pc, r);
      break;
    case 0x48:  // allocate memory
    case 0x49:  // free memory
    case 0x4A:  // resize memory
      dos_int21_memory(pc, r, pc.dos.current_psp);
      break;
    default: {  // the handle functions, or not provided
      if (dos_is_handle_function(r)) {
        dos_int21_handles(pc, r, entry);
        break;
      }
      char what[48];
      if (r.ah() == 0x44)
        std::snprintf(what, sizeof what, "INT 21h AX=%04Xh is not supported", r.ax);
      else
        std::snprintf(what, sizeof what, "INT 21h AH=%02Xh is not supported", r.ah());
      if (pc.guest) throw UnsupportedService(what);
      machine_fault(pc, what);
      r.set_al(0);
      r.set_carry(true);
      break;
    }
  }
}

void int21(Pc& pc, Regs& r) {
  const Regs entry = r;
  for (;;) {
    try {
      dos_function(pc, r, entry);
      return;
    } catch (const Restart&) {
      r = entry;
    }
  }
}

// INT 20h: end the program with status 0.
void int20(Pc& pc, Regs&) { dos_end_process(pc, 0, ExitType::Normal); }

// INT 27h: stay resident with the DX bytes from the PSP (with CS = the PSP, the offset past the
// last byte to keep), rounded up to paragraphs; return code 0. DOS counts in 17 bits, so DX =
// FFFFh keeps 1000h paragraphs.
void int27(Pc& pc, Regs& r) {
  dos_end_process(pc, 0, ExitType::Resident, static_cast<uint16_t>((r.dx + 15u) / 16));
}

// INT 22h: where a program goes when it ends, the shell's return point. Jumped to directly it
// ends the program as INT 20h does.
void int22(Pc& pc, Regs&) { dos_end_process(pc, 0, ExitType::Normal); }

// INT 23h as the command shell leaves it: Ctrl-C ends the program.
void int23_default(Pc& pc, Regs&) { dos_end_process(pc, 0, ExitType::CtrlC); }

// INT 24h as the command shell leaves it, for a disk error (this PC has no disk): fail the call.
void int24_default(Pc&, Regs& r) { r.set_al(kCriticalFail); }

// INT 28h: DOS idles; nothing is hooked to it here.
void int28(Pc&, Regs&) {}

// INT 29h: fast console output of AL, below DOS's column counting.
void int29(Pc& pc, Regs& r) { console_byte(pc, r.al()); }

// INT 1Bh as the console driver sets it: Ctrl-Break makes the next console read a ^C. The
// driver keeps one pending byte, so a scan code waiting there is lost.
void int1b(Pc& pc, Regs&) {
  pc.dos.break_pending = true;
  pc.dos.pending_scan = 0;
}

}  // namespace

void dos_boot(Pc& pc) {
  pc.dos = {};
  machine_set_vector(pc, 0x20, machine_add_routine(pc, kDosSegment, int20, "INT 20h program end"));
  machine_set_vector(pc, 0x21, machine_add_routine(pc, kDosSegment, int21, "INT 21h DOS"));
  machine_set_vector(pc, 0x23, machine_add_routine(pc, kDosSegment, int23_default, "INT 23h Ctrl-C exit"));
  machine_set_vector(pc, 0x27, machine_add_routine(pc, kDosSegment, int27, "INT 27h stay resident"));
  machine_set_vector(pc, 0x28, machine_add_routine(pc, kDosSegment, int28, "INT 28h DOS idle"));
  machine_set_vector(pc, 0x29, machine_add_routine(pc, kDosSegment, int29, "INT 29h fast console output"));
  machine_set_vector(pc, 0x1B, machine_add_routine(pc, kDosSegment, int1b, "INT 1Bh console Ctrl-Break"));
  machine_set_vector(pc, 0x22, machine_add_routine(pc, kDosSegment, int22, "INT 22h return to the shell"));
  machine_set_vector(pc, 0x24, machine_add_routine(pc, kDosSegment, int24_default, "INT 24h critical error"));
  pc.dos.boot_day = read_clock_date(pc);
  dos_process_boot(pc);
}

void dos_console_write(Pc& pc, uint8_t ch, const Regs& entry) { out_checked(pc, ch, entry); }

uint16_t dos_console_read(Pc& pc, uint16_t seg, uint16_t off, uint16_t count, const Regs& entry) {
  Dos& d = pc.dos;
  if (d.line_taken >= d.line_length) {
    // A new line, edited in DOS's own buffer at the start of its segment.
    mem_write8(pc, kDosSegment, 0, static_cast<uint8_t>(kConsoleLineSize));
    LineEditor(pc, entry, kDosSegment, 0).run();
    uint8_t n = mem_read8(pc, kDosSegment, 1);
    for (uint8_t i = 0; i < n; ++i) d.line[i] = mem_read8(pc, kDosSegment, static_cast<uint16_t>(2 + i));
    d.line[n] = kCr;
    d.line[n + 1] = kLf;
    d.line_length = static_cast<uint8_t>(n + 2);
    d.line_taken = 0;
    out_char(pc, kLf);
  }
  uint16_t given = 0;
  while (given < count && d.line_taken < d.line_length)
    mem_write8(pc, seg, static_cast<uint16_t>(off + given++), d.line[d.line_taken++]);
  return given;
}

void dos_state(const Pc& pc, std::string& out) {
  uint32_t h = dos_ticks_to_hundredths(bios_tick_count(pc));
  char text[256];
  std::snprintf(text, sizeof text,
                "dos.drive=%c\ndos.version=%u.%02u\ndos.time=%02u:%02u:%02u.%02u\ndos.pending_scan=%02X\n"
                "dos.break=%d\ndos.column=%u\n",
                'A' + pc.dos.current_drive, pc.config.dos_major, pc.config.dos_minor, h / kHundredthsPerHour,
                h / kHundredthsPerMinute % 60, h / 100 % 60, h % 100, pc.dos.pending_scan,
                pc.dos.break_pending ? 1 : 0, pc.dos.output_column);
  out += text;
}

uint32_t dos_ticks_to_hundredths(uint32_t ticks) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks) * 5 * 65536 / 59659);
}

uint32_t dos_hundredths_to_ticks(uint32_t h) {
  return static_cast<uint32_t>(static_cast<uint64_t>(h) * 59659 / 65536 / 5);
}

namespace {

constexpr uint16_t kFirstYear = 1980;
constexpr uint16_t kLastYear = 2099;

bool leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint8_t month_days(unsigned year, unsigned month) {
  static const uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return static_cast<uint8_t>(month == 2 && leap(year) ? 29 : days[month - 1]);
}

}  // namespace

bool dos_date_valid(DosDate d) {
  return d.year >= kFirstYear && d.year <= kLastYear && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= month_days(d.year, d.month);
}

uint32_t dos_date_to_days(DosDate d) {
  uint32_t days = 0;
  for (unsigned y = kFirstYear; y < d.year; ++y) days += leap(y) ? 366 : 365;
  for (unsigned m = 1; m < d.month; ++m) days += month_days(d.year, m);
  return days + d.day - 1u;
}

DosDate dos_days_to_date(uint32_t days) {
  DosDate d;
  while (d.year < kLastYear && days >= (leap(d.year) ? 366u : 365u)) days -= leap(d.year++) ? 366 : 365;
  while (d.month < 12 && days >= month_days(d.year, d.month)) days -= month_days(d.year, d.month++);
  d.day = static_cast<uint8_t>(days + 1 > month_days(d.year, d.month) ? month_days(d.year, d.month) : days + 1);
  return d;
}
