// SELFTEST.COM, for the tests only: checks the DOS runtime (runtime.h in real mode) from the inside,
// on whatever machine runs it. One line per check on standard output, "ok NAME" or
// "FAIL NAME: what was seen", then "SELFTEST: N checks, F failed"; the exit status is 1 when any
// check failed. Run with kSelftestArgument (selftest_cases.h) as its one argument.
//
// It borrows the interrupt vectors 60h-63h and 66h (user vectors, free on a plain DOS) and puts
// them back before it ends; it writes one cell of text memory and restores it.

#include <cstddef>
#include <cstdint>

#include "dos_main.h"
#include "runtime.h"
#include "selftest_cases.h"

extern "C" {
// foreign_call.S: the registers it loads before entering foreign_target, and those it found
// after the return.
struct ForeignRegs {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
  uint16_t ss, ds, es, fs, gs, flags;
};
static_assert(offsetof(ForeignRegs, esp) == 28 && offsetof(ForeignRegs, ss) == 32 &&
                  offsetof(ForeignRegs, gs) == 40 && offsetof(ForeignRegs, flags) == 42,
              "foreign_call.S addresses ForeignRegs by these offsets");
ForeignRegs foreign_in, foreign_out;
FarPtr foreign_target;
uint16_t foreign_kind;  // 0 far call through foreign_target, 1 INT 61h
void foreign_call();
}

namespace {

constexpr int kDosInterrupt = 0x21;
constexpr int kIretVector = 0x60;       // a bare IRET
constexpr int kEntryVector = 0x61;      // interrupt_entry(interrupt_routine); foreign_call's INT 61h
constexpr int kCarryVector = 0x62;      // STC; RETF 2
constexpr int kSegmentsVector = 0x63;   // MOV AX,ES; MOV BX,DS; IRET
constexpr int kRoundTripVector = 0x66;  // set and read back through DOS
constexpr int kBorrowedVectors[] = {kIretVector, kEntryVector, kCarryVector, kSegmentsVector, kRoundTripVector};

constexpr uint16_t kFlagDirection = 0x0400;
constexpr uint32_t kMagic = 0x5EC0DE42;
constexpr uint16_t kColorText = 0xB800;
constexpr uint16_t kLastCell = 0x0F9E;  // row 24, column 79
constexpr FarPtr kEquipmentWord{0x0010, 0x0040};

int checks = 0;
int failures = 0;
char detail[200];

void report(const char* name, bool ok) {
  ++checks;
  if (ok) {
    dos_printf("ok %s\n", name);
  } else {
    ++failures;
    dos_printf("FAIL %s: %s\n", name, detail);
  }
  detail[0] = '\0';
}

uint16_t program_segment() {
  uint16_t seg;
  asm("movw %%cs, %0" : "=r"(seg));
  return seg;
}

uint16_t offset_of(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

void set_vector(int intno, FarPtr to) {
  REGS r{};
  SREGS s{};
  r.h.ah = 0x25;
  r.h.al = static_cast<uint8_t>(intno);
  r.x.dx = to.off;
  s.ds = to.seg;
  s.es = program_segment();
  int86x(kDosInterrupt, &r, &r, &s);
}

// Machine code the vectors lead to, in the program's segment.
const uint8_t bare_iret[] = {0xCF};
const uint8_t carry_retf[] = {0xF9, 0xCA, 0x02, 0x00};  // STC; RETF 2: returns the flags it has
const uint8_t segments_iret[] = {0x8C, 0xC0, 0x8C, 0xDB, 0xCF};  // MOV AX,ES; MOV BX,DS; IRET

// What a far entry's routine saw: it counts its calls and records what it found of the program.
uint32_t magic = kMagic;  // in the data segment: read through DS
volatile uint32_t routine_calls;
uint32_t routine_magic;
uint8_t routine_equipment;
uint16_t routine_ss, routine_flags;
bool routine_local_ok;

__attribute__((noinline)) int read_through(volatile int* p) { return *p; }

void record_entry() {
  routine_calls = routine_calls + 1;
  routine_magic = magic;
  routine_equipment = far_peek(kEquipmentWord);  // loads FS: the thunk must give the caller's back
  asm volatile("movw %%ss, %0" : "=r"(routine_ss));
  asm volatile("pushfw\n\tpopw %0" : "=r"(routine_flags));
  // A local's address is an offset in SS, dereferenced through DS: the two must be one segment.
  volatile int local = 1234;
  routine_local_ok = read_through(&local) == 1234;
}

// The runtime hands a routine out as one kind of entry only: one routine for each.
void far_routine() { record_entry(); }
void interrupt_routine() { record_entry(); }

void clear_record() {
  routine_calls = 0;
  routine_magic = 0;
  routine_ss = 0;
  routine_flags = 0;
  routine_local_ok = false;
}

// The routine ran once, in the program's segment and on a stack of it, with the direction flag
// clear. Fills detail when not.
bool routine_saw_program() {
  str_format(detail, sizeof detail, "calls %d, magic %x, SS %x (CS %x), flags %x, local %s",
             static_cast<int>(routine_calls), static_cast<unsigned>(routine_magic), routine_ss,
             program_segment(), routine_flags, routine_local_ok ? "read back" : "lost");
  return routine_calls == 1 && routine_magic == kMagic && routine_ss == program_segment() &&
         (routine_flags & kFlagDirection) == 0 && routine_local_ok;
}

// --- the argument --------------------------------------------------------------------------------

void check_argument(int argc, char* argv[]) {
  str_format(detail, sizeof detail, "argc %d, argv[1] [%s]", argc, argc > 1 ? argv[1] : "");
  bool same = argc == 2;
  for (int i = 0; same; ++i) {
    if (argv[1][i] != kSelftestArgument[i]) same = false;
    if (kSelftestArgument[i] == '\0') break;
  }
  report("argument", same);
}

// --- int86 and int86x ----------------------------------------------------------------------------

// The interrupt sees DS and ES as the segment block gives them; int86 gives the program's own.
void check_segments_in() {
  set_vector(kSegmentsVector, FarPtr{offset_of(segments_iret), program_segment()});
  REGS r{};
  SREGS s{};
  s.ds = 0x1357;
  s.es = 0x2468;
  int86x(kSegmentsVector, &r, &r, &s);
  uint16_t x_es = r.x.ax, x_ds = r.x.bx;
  r = REGS{};
  int86(kSegmentsVector, &r, &r);
  str_format(detail, sizeof detail, "int86x ES %x DS %x, int86 ES %x DS %x (CS %x)", x_es, x_ds, r.x.ax, r.x.bx,
             program_segment());
  report("int86x-segments-in", x_es == 0x2468 && x_ds == 0x1357 && r.x.ax == program_segment() &&
                                   r.x.bx == program_segment());
}

void check_vector_round_trip() {
  const FarPtr set{0x5678, 0x1234};
  set_vector(kRoundTripVector, set);
  REGS r{};
  SREGS s{};
  r.h.ah = 0x35;
  r.h.al = kRoundTripVector;
  int86x(kDosInterrupt, &r, &r, &s);
  FarPtr read = far_vector(kRoundTripVector);
  str_format(detail, sizeof detail, "35h gave %x:%x, far_vector %x:%x", s.es, r.x.bx, read.seg, read.off);
  report("int86x-vector-round-trip",
         s.es == set.seg && r.x.bx == set.off && read.seg == set.seg && read.off == set.off);
}

// Two checks whose report is the line the call itself writes: the host test finds "ok NAME"
// only when the call took its text from where it was told.

// DS:DX through another segment: DS one paragraph above the program's, DX the text's own
// offset, so the text starts 16 bytes in. A DS of the program's own segment prints only up to
// the first of the 16 '$' before it: nothing.
void check_segment_pointer() {
  static const char line[] = "$$$$$$$$$$$$$$$$ok int86x-ds-dx\r\n$";
  REGS r{};
  SREGS s{};
  r.h.ah = 0x09;
  r.x.dx = offset_of(line);
  s.ds = static_cast<uint16_t>(program_segment() + 1);
  s.es = program_segment();
  ++checks;
  int86x(kDosInterrupt, &r, &r, &s);
}

void check_write_handle() {
  static const char line[] = "ok int86-write-handle\r\n";
  constexpr uint16_t n = sizeof line - 1;
  REGS r{};
  r.h.ah = 0x40;
  r.x.bx = 1;  // standard output
  r.x.cx = n;
  r.x.dx = offset_of(line);
  ++checks;
  int86(kDosInterrupt, &r, &r);
  if (r.x.cflag || r.x.ax != n) {
    ++failures;
    dos_printf("FAIL int86-write-handle: cflag %d, AX %d\n", r.x.cflag, r.x.ax);
  }
}

void check_carry_out() {
  static const char missing[] = "NOSUCH.FIL";
  REGS r{};
  r.x.ax = 0x3D00;  // open for reading
  r.x.dx = offset_of(missing);
  int86(kDosInterrupt, &r, &r);
  str_format(detail, sizeof detail, "cflag %d, AX %d", r.x.cflag, r.x.ax);
  report("carry-out-open-missing", r.x.cflag == 1 && r.x.ax == 2);

  set_vector(kCarryVector, FarPtr{offset_of(carry_retf), program_segment()});
  r = REGS{};
  int86(kCarryVector, &r, &r);
  str_format(detail, sizeof detail, "cflag %d, flags %x", r.x.cflag, r.x.flags);
  report("carry-out-own-routine", r.x.cflag == 1 && (r.x.flags & kFlagCarry) != 0);
}

// The interrupt is issued with the carry clear whatever the caller's flags are: a routine that
// returns the flags it was given returns no carry.
void check_carry_in() {
  set_vector(kIretVector, FarPtr{offset_of(bare_iret), program_segment()});
  REGS r{};
  r.x.cflag = 1;
  r.x.flags = kFlagCarry;
  asm volatile("stc");
  int86(kIretVector, &r, &r);
  str_format(detail, sizeof detail, "cflag %d, flags %x", r.x.cflag, r.x.flags);
  report("carry-in-clear", r.x.cflag == 0 && (r.x.flags & kFlagCarry) == 0);
}

// --- far memory ----------------------------------------------------------------------------------

void check_equipment_word() {
  REGS r{};
  int86(0x11, &r, &r);
  uint16_t word = static_cast<uint16_t>(far_peek(kEquipmentWord) | far_peek(FarPtr{0x0011, 0x0040}) << 8);
  str_format(detail, sizeof detail, "0040:0010 %x, INT 11h %x", word, r.x.ax);
  report("far-peek-bios-data", word == r.x.ax);
}

// A poke of the last cell, read back by far_peek and by the video BIOS (INT 10h 08h at the
// cursor), then the cell and the cursor as they were.
void check_text_memory() {
  const FarPtr ch{kLastCell, kColorText}, attr{kLastCell + 1, kColorText};
  uint8_t old_ch = far_peek(ch), old_attr = far_peek(attr);
  far_poke(ch, 0xB1);
  far_poke(attr, 0x5A);
  uint8_t peek_ch = far_peek(ch), peek_attr = far_peek(attr);

  REGS r{};
  r.h.ah = 0x03;  // cursor position of page 0
  int86(0x10, &r, &r);
  uint16_t old_cursor = r.x.dx;
  r = REGS{};
  r.h.ah = 0x02;
  r.h.dh = 24;
  r.h.dl = 79;
  int86(0x10, &r, &r);
  r = REGS{};
  r.h.ah = 0x08;
  int86(0x10, &r, &r);
  uint8_t bios_ch = r.h.al, bios_attr = r.h.ah;
  r = REGS{};
  r.h.ah = 0x02;
  r.x.dx = old_cursor;
  int86(0x10, &r, &r);
  far_poke(ch, old_ch);
  far_poke(attr, old_attr);

  str_format(detail, sizeof detail, "far_peek %x/%x, INT 10h 08h %x/%x", peek_ch, peek_attr, bios_ch, bios_attr);
  report("far-poke-text-memory", peek_ch == 0xB1 && peek_attr == 0x5A && bios_ch == 0xB1 && bios_attr == 0x5A);
}

// --- far entries ---------------------------------------------------------------------------------

void check_interrupt_entry_int86() {
  set_vector(kEntryVector, interrupt_entry(interrupt_routine));
  clear_record();
  REGS in{};
  in.x.ax = 0x1111;
  in.x.bx = 0x2222;
  in.x.cx = 0x3333;
  in.x.dx = 0x4444;
  in.x.si = 0x5555;
  in.x.di = 0x6666;
  REGS out{};
  int86(kEntryVector, &in, &out);
  report("interrupt-entry-int86-routine", routine_saw_program());
  str_format(detail, sizeof detail, "%x %x %x %x %x %x, cflag %d", out.x.ax, out.x.bx, out.x.cx, out.x.dx,
             out.x.si, out.x.di, out.x.cflag);
  report("interrupt-entry-int86-registers", out.x.ax == in.x.ax && out.x.bx == in.x.bx && out.x.cx == in.x.cx &&
                                                out.x.dx == in.x.dx && out.x.si == in.x.si && out.x.di == in.x.di &&
                                                out.x.cflag == 0);
}

// The stacks foreign_call switches to: one reached through the program's segment, one through a
// segment of its own (the same memory, so it is certainly free).
alignas(16) uint8_t call_stack[2048];

// Every register foreign, the stack at stack_seg:stack_top with garbage in the upper half of ESP,
// the direction flag set; then the entry. kind 0 far call, 1 INT 61h.
void enter_foreign(const char* name, FarPtr target, uint16_t kind, uint16_t stack_seg, uint16_t stack_top) {
  foreign_in = ForeignRegs{};
  foreign_in.eax = 0xA1A2A3A4;
  foreign_in.ebx = 0xB1B2B3B4;
  foreign_in.ecx = 0xC1C2C3C4;
  foreign_in.edx = 0xD1D2D3D4;
  foreign_in.esi = 0xE1E2E3E4;
  foreign_in.edi = 0xF1F2F3F4;
  foreign_in.ebp = 0x9192A3A4;
  foreign_in.esp = 0xDEAD0000u | stack_top;
  foreign_in.ss = stack_seg;
  foreign_in.ds = 0x0040;
  foreign_in.es = 0xB800;
  foreign_in.fs = 0xF000;
  foreign_in.gs = 0x1234;
  foreign_target = target;
  foreign_kind = kind;
  clear_record();
  foreign_call();

  char what[64];
  str_format(what, sizeof what, "%s-routine", name);
  report(what, routine_saw_program());
  const ForeignRegs& i = foreign_in;
  const ForeignRegs& o = foreign_out;
  bool same = o.eax == i.eax && o.ebx == i.ebx && o.ecx == i.ecx && o.edx == i.edx && o.esi == i.esi &&
              o.edi == i.edi && o.ebp == i.ebp && o.esp == i.esp && o.ss == i.ss && o.ds == i.ds && o.es == i.es &&
              o.fs == i.fs && o.gs == i.gs;
  str_format(detail, sizeof detail, "%x %x %x %x %x %x %x esp %x ss %x ds %x es %x fs %x gs %x",
             static_cast<unsigned>(o.eax), static_cast<unsigned>(o.ebx), static_cast<unsigned>(o.ecx),
             static_cast<unsigned>(o.edx), static_cast<unsigned>(o.esi), static_cast<unsigned>(o.edi),
             static_cast<unsigned>(o.ebp), static_cast<unsigned>(o.esp), o.ss, o.ds, o.es, o.fs, o.gs);
  str_format(what, sizeof what, "%s-registers", name);
  report(what, same);
}

void check_far_entries() {
  FarPtr far_entry = far_call_entry(far_routine);
  uint16_t seg = program_segment();
  uint16_t base = offset_of(call_stack);
  uint16_t top = static_cast<uint16_t>(base + sizeof call_stack - 16);
  // The foreign segment starts at call_stack: the same memory, offsets from 0.
  uint16_t foreign_seg = static_cast<uint16_t>(seg + (base >> 4));
  uint16_t foreign_top = static_cast<uint16_t>(sizeof call_stack - 16);

  enter_foreign("far-call-own-stack", far_entry, 0, seg, top);
  enter_foreign("far-call-foreign-stack", far_entry, 0, foreign_seg, foreign_top);
  // The caller's flags come back from a far call too: its direction flag set, as it was.
  str_format(detail, sizeof detail, "flags %x", foreign_out.flags);
  report("far-call-foreign-flags", (foreign_out.flags & kFlagDirection) != 0);

  set_vector(kEntryVector, interrupt_entry(interrupt_routine));
  enter_foreign("interrupt-entry-foreign-stack", FarPtr{}, 1, foreign_seg, foreign_top);
  str_format(detail, sizeof detail, "flags %x", foreign_out.flags);
  report("interrupt-entry-foreign-flags", (foreign_out.flags & kFlagDirection) != 0);
}

// --- the formatter, the strings, the FPU ---------------------------------------------------------

void check_formats() {
  for (int n = 0; n < kFormatCaseCount; ++n) {
    const FormatCase& c = kFormatCases[n];
    char got[64];
    switch (c.args) {
      case FormatArgs::Ints:
        str_format(got, sizeof got, c.format, c.a, c.b, c.c);
        break;
      case FormatArgs::Double: {
        volatile double dividend = c.dividend, divisor = c.divisor;
        str_format(got, sizeof got, c.format, dividend / divisor);
        break;
      }
      case FormatArgs::Text:
        str_format(got, sizeof got, c.format, c.text);
        break;
    }
    bool same = true;
    for (int i = 0; same; ++i) {
      if (got[i] != c.expected[i]) same = false;
      if (c.expected[i] == '\0') break;
    }
    str_format(detail, sizeof detail, "[%s] gave [%s], expected [%s]", c.format, got, c.expected);
    char name[16];
    str_format(name, sizeof name, "format-%d", n);
    report(name, same);
  }
}

void check_strings() {
  int a = str_icmp("zorozizazi", "ZoRoZiZaZi");
  int b = str_icmp("zorozizazi", "zorozizazis");
  int32_t n = str_to_long("  -1234x");
  str_format(detail, sizeof detail, "str_icmp %d %d, str_to_long %d", a, b, static_cast<int>(n));
  report("strings", a == 0 && b < 0 && n == -1234);
}

// The start-up found a coprocessor (the program would not be running otherwise) and left it in
// double precision with every exception masked; sums and quotients round as doubles do.
void check_fpu() {
  uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  str_format(detail, sizeof detail, "control word %x", control);
  report("fpu-control-word", (control & 0x0F3F) == 0x023F);

  volatile double a = 0.1, b = 0.2, one = 1, three = 3;
  double sum = a + b, third = one / three;
  uint32_t sum_bits[2], third_bits[2];
  __builtin_memcpy(sum_bits, &sum, sizeof sum);
  __builtin_memcpy(third_bits, &third, sizeof third);
  str_format(detail, sizeof detail, "0.1 + 0.2 = %x %x, 1 / 3 = %x %x", static_cast<unsigned>(sum_bits[1]),
             static_cast<unsigned>(sum_bits[0]), static_cast<unsigned>(third_bits[1]),
             static_cast<unsigned>(third_bits[0]));
  report("fpu-double-rounding", sum_bits[1] == 0x3FD33333 && sum_bits[0] == 0x33333334 && third_bits[1] == 0x3FD55555 &&
                                    third_bits[0] == 0x55555555);
}

}  // namespace

int dos_main(int argc, char* argv[]) {
  FarPtr saved[sizeof kBorrowedVectors / sizeof kBorrowedVectors[0]];
  for (int i = 0; i < static_cast<int>(sizeof saved / sizeof saved[0]); ++i) saved[i] = far_vector(kBorrowedVectors[i]);

  check_argument(argc, argv);
  check_segments_in();
  check_vector_round_trip();
  check_segment_pointer();
  check_write_handle();
  check_carry_out();
  check_carry_in();
  check_equipment_word();
  check_text_memory();
  check_interrupt_entry_int86();
  check_far_entries();
  check_formats();
  check_strings();
  check_fpu();

  for (int i = 0; i < static_cast<int>(sizeof saved / sizeof saved[0]); ++i) set_vector(kBorrowedVectors[i], saved[i]);
  dos_printf("SELFTEST: %d checks, %d failed\n", checks, failures);
  return failures ? 1 : 0;
}
