// ZEMMOUSE.COM, the mouse driver as a resident DOS program: the loader. It reads the options,
// refuses a second copy, loads the driver (which finds the mouse and hooks its interrupts) and
// stays resident with only the resident part of its image (dos/zemmouse.ld); or, with /U, asks
// the resident copy to unload itself and frees its memory.
//
//   ZEMMOUSE [/PS2 | /COM1 | /COM2] [/PC] [/U] [/?]
//
// Options are case-insensitive and start with / or -; several may share a word (/COM2/PC).
// Exit status: 0 loaded, unloaded or help shown; 1 no mouse found; 2 a bad option; 3 already
// loaded, or not unloaded. On every failure nothing is left hooked.

#include <cstdint>

#include "dos_main.h"
#include "mouse_driver.h"
#include "resident.h"
#include "resident_copy.h"
#include "runtime.h"
#include "segment.h"

namespace {

constexpr int kLoaded = 0;
constexpr int kNoMouse = 1;
constexpr int kBadOption = 2;
constexpr int kRefused = 3;

constexpr int kMouseInterrupt = 0x33;
constexpr int kDosInterrupt = 0x21;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kComCodeStart = 0x100;
constexpr uint16_t kStandardHandles = 5;  // input, output, error, auxiliary, printer
constexpr int kSignatureBytes = sizeof kDriverSignature;  // with its NUL

constexpr uint16_t kCom1Port = 0x3F8, kCom2Port = 0x2F8;
constexpr uint8_t kCom1Irq = 4, kCom2Irq = 3;

enum class Action : uint8_t { Load, Unload, Help };

struct Options {
  Action action = Action::Load;
  DriverOptions driver;
  const char* mouse_option = nullptr;  // the option that chose the mouse, for a conflict's message
  const char* port_option = nullptr;
  bool pc_mouse = false;
};

const char kOptionList[] = "/PS2, /COM1, /COM2, /PC, /U or /?";

void print_help() {
  dos_puts("ZEMMOUSE: the mouse driver, resident.");
  dos_puts("  ZEMMOUSE [/PS2 | /COM1 | /COM2] [/PC] [/U]");
  dos_puts("  (none)  a PS/2 mouse if there is one, else a serial mouse on COM1");
  dos_puts("  /PS2    the PS/2 mouse only");
  dos_puts("  /COM1   a serial mouse on COM1 (3F8h, IRQ 4) only");
  dos_puts("  /COM2   a serial mouse on COM2 (2F8h, IRQ 3) only");
  dos_puts("  /PC     the serial mouse is a 3-button PC Mouse (5-byte reports)");
  dos_puts("  /U      unload the driver");
  dos_puts("  /?      this list");
  dos_puts("Exit status: 0 done, 1 no mouse found, 2 bad option, 3 already loaded or not unloaded.");
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One option's name (the letters after its / or -) against a name in capitals.
bool is(const char* name, const char* wanted) {
  for (; *name && *wanted; ++name, ++wanted)
    if (upper(*name) != *wanted) return false;
  return *name == '\0' && *wanted == '\0';
}

bool conflict(const char* first, const char* second) {
  dos_printf("ZEMMOUSE: options %s and %s cannot be given together.\n", first, second);
  return false;
}

// One option, its name without the lead character (written back with it in messages).
bool take_option(char* name, Options& o) {
  static char shown[2][16];
  static int next = 0;
  char* text = shown[next++ & 1];
  str_format(text, sizeof shown[0], "/%s", name);
  for (char* c = text; *c; ++c) *c = upper(*c);
  if (is(name, "?")) {
    o.action = Action::Help;
  } else if (is(name, "U")) {
    o.action = o.action == Action::Help ? Action::Help : Action::Unload;
  } else if (is(name, "PS2") || is(name, "COM1") || is(name, "COM2")) {
    bool ps2 = is(name, "PS2");
    const char* earlier = o.mouse_option ? o.mouse_option : o.port_option;
    if (earlier) return conflict(earlier, text);
    if (ps2 && o.pc_mouse) return conflict("/PC", text);
    if (ps2) {
      o.driver.mouse = DriverMouse::Ps2;
      o.mouse_option = text;
    } else {
      bool com2 = is(name, "COM2");
      o.driver.mouse = o.pc_mouse ? DriverMouse::PcMouse : DriverMouse::Serial;
      o.driver.serial_port = com2 ? kCom2Port : kCom1Port;
      o.driver.serial_irq = com2 ? kCom2Irq : kCom1Irq;
      o.port_option = text;
    }
  } else if (is(name, "PC")) {
    if (o.mouse_option) return conflict(o.mouse_option, "/PC");
    o.pc_mouse = true;
    o.driver.mouse = DriverMouse::PcMouse;
  } else {
    dos_printf("ZEMMOUSE: unknown option %s; the options are %s.\n", text, kOptionList);
    return false;
  }
  return true;
}

bool read_options(int argc, char* argv[], Options& o) {
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    if (word[0] != '/' && word[0] != '-') {
      dos_printf("ZEMMOUSE: %s is not an option; the options are %s.\n", word, kOptionList);
      return false;
    }
    // Options one after another in one word: /COM2/PC.
    char* p = word;
    while (*p) {
      char* name = ++p;
      while (*p && *p != '/' && !(*p == '-' && p == name)) ++p;
      char lead = *p;
      *p = '\0';
      if (*name == '\0') {
        dos_printf("ZEMMOUSE: an option has no name after its / or -; the options are %s.\n", kOptionList);
        return false;
      }
      if (!take_option(name, o)) return false;
      *p = lead;
    }
  }
  return true;
}

// The resident copy of a driver with our identification, found through INT 33h 7Fh (ES:DX its
// text); {0, 0} when there is none. A driver that does not know 7Fh leaves ES:DX as given, here
// 0:0, the interrupt table, which holds no such text.
FarPtr loaded_driver() {
  FarPtr vector = resident_vector(kMouseInterrupt);
  if (vector.seg == 0 && vector.off == 0) return FarPtr{};
  ResidentFrame f{};
  f.ax = 0x007F;
  resident_int(kMouseInterrupt, f);
  for (int i = 0; i < kSignatureBytes; ++i)
    if (resident_peek(FarPtr{static_cast<uint16_t>(f.dx + i), f.es}) != static_cast<uint8_t>(kDriverSignature[i]))
      return FarPtr{};
  return FarPtr{f.dx, f.es};
}

// Whether the copy whose identification is in segment seg is of this very build: its code, from
// the start of the segment's program to the end of the resident code, is ours.
bool same_build(uint16_t seg) {
  uint16_t own = program_segment();
  if (seg == own) return false;
  for (uint16_t at = kComCodeStart; at < reinterpret_cast<uintptr_t>(__resident_code_end); ++at)
    if (resident_peek(FarPtr{at, seg}) != resident_peek(FarPtr{at, own})) return false;
  return true;
}

bool dos_free(uint16_t seg) {
  ResidentFrame f{};
  f.ax = 0x4900;
  f.es = seg;
  resident_int(kDosInterrupt, f);
  return !(f.flags & kFlagCarry);
}

int unload(FarPtr unload_entry) {
  FarPtr id = loaded_driver();
  if (id.seg == 0) {
    dos_puts("ZEMMOUSE: the driver is not loaded; there is nothing to unload.");
    return kRefused;
  }
  if (!same_build(id.seg)) {
    dos_puts("ZEMMOUSE: the driver in memory is not this ZEMMOUSE; unload it with its own program.");
    return kRefused;
  }
  ResidentFrame f{};
  resident_far_call(FarPtr{unload_entry.off, id.seg}, f);
  if (f.ax != 1) {
    dos_puts("ZEMMOUSE: cannot unload: a program loaded later has hooked an interrupt the driver uses; unload it first.");
    return kRefused;
  }
  // The resident copy freed its environment when it stayed; its segment is its own block.
  if (!dos_free(id.seg)) {
    dos_puts("ZEMMOUSE: the driver is unloaded, but DOS did not free its memory.");
    return kLoaded;
  }
  dos_puts("ZEMMOUSE: the driver is unloaded.");
  return kLoaded;
}

const char* found_name(DriverFound found) {
  switch (found) {
    case DriverFound::Ps2: return "a PS/2 mouse";
    case DriverFound::Microsoft: return "a 2-button serial mouse";
    case DriverFound::PcMouse: return "a 3-button PC Mouse";
    case DriverFound::None: break;
  }
  return "no mouse";
}

const char* looked_for(const Options& o) {
  switch (o.driver.mouse) {
    case DriverMouse::Auto: return "a PS/2 mouse, then a serial mouse on COM1";
    case DriverMouse::Ps2: return "a PS/2 mouse";
    case DriverMouse::Serial: return o.driver.serial_port == kCom2Port ? "a serial mouse on COM2" : "a serial mouse on COM1";
    case DriverMouse::PcMouse: return o.driver.serial_port == kCom2Port ? "a PC Mouse on COM2" : "a PC Mouse on COM1";
  }
  return "a mouse";
}

[[noreturn]] void stay_resident() {
  uint16_t psp = program_segment();
  FarPtr env_word{kPspEnvironment, psp};
  uint16_t env = static_cast<uint16_t>(resident_peek(env_word) |
                                       resident_peek(FarPtr{kPspEnvironment + 1, psp}) << 8);
  if (env != 0 && dos_free(env)) {
    resident_poke(env_word, 0);
    resident_poke(FarPtr{kPspEnvironment + 1, psp}, 0);
  }
  // The standard handles too: a resident program keeps its files open, and a redirected standard
  // output would stay unwritten to its file until the machine stops.
  for (uint16_t handle = 0; handle < kStandardHandles; ++handle) {
    ResidentFrame close{};
    close.ax = 0x3E00;
    close.bx = handle;
    resident_int(kDosInterrupt, close);
  }
  ResidentFrame f{};
  f.ax = 0x3100 | kLoaded;
  f.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__resident_paragraphs));
  resident_int(kDosInterrupt, f);
  dos_exit(kLoaded);  // not reached: DOS does not come back from 31h
}

}  // namespace

int dos_main(int argc, char* argv[]) {
  // First of all, so that it has the same offset in every copy (resident_copy.h).
  FarPtr unload_entry = resident_unload_entry();
  Options o;
  if (!read_options(argc, argv, o)) return kBadOption;
  if (o.action == Action::Help) {
    print_help();
    return kLoaded;
  }
  if (o.action == Action::Unload) return unload(unload_entry);
  if (loaded_driver().seg != 0) {
    dos_puts("ZEMMOUSE: the driver is already loaded.");
    return kRefused;
  }
  DriverFound found = mouse_driver_load(o.driver);
  if (found == DriverFound::None) {
    dos_printf("ZEMMOUSE: no mouse found (looked for %s); the driver is not loaded.\n", looked_for(o));
    return kNoMouse;
  }
  dos_printf("ZEMMOUSE %d.%02x: driver loaded for %s.\n", kDriverVersion >> 8, kDriverVersion & 0xFF, found_name(found));
  stay_resident();
}
