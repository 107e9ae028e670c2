#include "cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "abort_guard.h"
#include "dos_memory.h"
#include "fault_locator.h"
#include "machine.h"
#include "pic.h"
#include "runtime_host.h"
#include "video.h"
#include "x86_stores.h"

namespace {

// About five clocks an instruction: a 386 at 25 MHz runs five instructions a microsecond. The
// clock rate is the configuration's (PcConfig::cpu_khz).
constexpr uint64_t kClocksPerInstruction = 5;
// The instructions between two looks at the board: 200 us, well inside the finest device timing
// (a PS/2 byte takes about 1 ms, a serial byte at 1200 baud over 8 ms). A slice ends at the first
// block of straight-line code that starts after its budget is spent, so it may run a few more.
constexpr uint64_t kSliceInstructions = 1000;
// A slice the core left early (an INT, a polled status port) costs this much.
constexpr Micros kStopCostUs = 2;
// What a service of ours costs the guest that reaches it, as the built-in program's runtime
// charges it (runtime_host.h): the services stand for code that ran on the real machine, and the
// program's pacing (a tracking-speed burst of driver calls, the channel's bounded waits) depends
// on it being the same in both builds.
constexpr Micros kMouseServiceUs = runtime_cost::kMouseInterrupt;
constexpr Micros kServiceUs = runtime_cost::kInterrupt;
// An IN or OUT: one I/O cycle on the bus, whatever the processor's speed.
constexpr Micros kPortCycleUs = runtime_cost::kPort;
// A program that runs this long with interrupts off without reaching DOS or the BIOS has hung.
// Well above the longest wait a sound program makes with interrupts off: a keyboard-controller
// exchange bounded by a million polls of its status port takes about two seconds here.
constexpr Micros kInterruptsOffLimitUs = 10 * kMicrosPerSecond;

constexpr uint16_t kFlagTrap = 0x0100;
constexpr uint16_t kFlagInterrupt = 0x0200;
constexpr uint16_t kFlagsAlwaysOne = 0x0002;
constexpr uint8_t kSti = 0xFB;

// Why the core stopped before its slice was over.
// Idle: a polled status port that cannot change before the next timer; Loop: a loop that came
// back to where it was with nothing changed.
enum class Stop : uint8_t { None, Interrupt, Routine, Return, Idle, Loop };

void guest_return(Pc&, Regs&) {}  // never run: reaching it ends a nested run of guest code

// CS:IP, with the whole of EIP where a 32-bit jump left the 64 KB of the segment.
std::string at(uint16_t cs, uint32_t eip) {
  char text[24];
  std::snprintf(text, sizeof text, eip > 0xFFFF ? "%04X:%08X" : "%04X:%04X", cs, eip);
  return text;
}

class Core final : public GuestCode {
 public:
  explicit Core(Pc& pc) : pc_(pc) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) throw CpuFault("the processor core cannot be started");
    sentinel_ = machine_add_routine(pc, kBiosSegment, guest_return, "return from guest code");
    // The video adapter's A000h window is its own memory: every access goes through the adapter.
    check(uc_mem_map_ptr(uc_, 0, kVgaWindowBase, UC_PROT_ALL, pc.mem), "map the memory");
    check(uc_mmio_map(uc_, kVgaWindowBase, kVgaWindowBytes, &Core::on_window_read, this, &Core::on_window_write, this),
          "map the video window");
    check(uc_mem_map_ptr(uc_, kVgaWindowBase + kVgaWindowBytes, kRomBase - kVgaWindowBase - kVgaWindowBytes,
                         UC_PROT_ALL, pc.mem + kVgaWindowBase + kVgaWindowBytes),
          "map the memory above the video window");
    check(uc_mem_map_ptr(uc_, kRomBase, kRomSize, UC_PROT_READ | UC_PROT_EXEC, pc.mem + kRomBase), "map the ROM");
    check(uc_mem_map_ptr(uc_, kRomBase + kRomSize, kMemorySize - kRomBase - kRomSize, UC_PROT_ALL,
                         pc.mem + kRomBase + kRomSize),
          "map the high memory area");
    add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&Core::on_block), 1, 0);
    add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&Core::on_interrupt), 1, 0);
    add_insn_hook(UC_X86_INS_IN, reinterpret_cast<void*>(&Core::on_in));
    add_insn_hook(UC_X86_INS_OUT, reinterpret_cast<void*>(&Core::on_out));
    hook_routines();
    pc.guest = this;
  }

  ~Core() {
    pc_.guest = nullptr;
    uc_close(uc_);
  }

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The registers a freshly loaded program starts with (dos_load_program has put it in memory):
  // DS=ES=PSP, interrupts on, the general registers clear.
  void start(const ProgramStart& start) {
    // DOS wrote the program into memory behind the core's back: code translated for what ran at
    // those addresses before (an earlier program, loaded at the same place) must not run again.
    uint64_t begin = linear(start.psp, 0);
    uint64_t end = static_cast<uint64_t>(mem_read16(pc_, start.psp, psp::kTopOfMemory)) << 4;
    if (end > begin) check(uc_ctl_remove_cache(uc_, begin, end), "drop its translated code");
    for (int reg : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                    UC_X86_REG_EBP, UC_X86_REG_FS, UC_X86_REG_GS})
      write16(reg, 0);
    write16(UC_X86_REG_DS, start.psp);
    write16(UC_X86_REG_ES, start.psp);
    write16(UC_X86_REG_CS, start.cs);
    write_ip(start.ip);
    write16(UC_X86_REG_SS, start.ss);
    write16(UC_X86_REG_SP, start.sp);
    write16(UC_X86_REG_FLAGS, kFlagsAlwaysOne | kFlagInterrupt);
    pc_.interrupt_flag = true;
  }

  // Runs the top level of the program: only an exception ends it.
  [[noreturn]] void run_program() {
    run(kNoReturn);
    throw CpuFault("the processor left the program");  // not reached: no return address to meet
  }

  bool call(Pc& pc, FarAddr addr, EntryKind kind, Regs& regs) override {
    check_not_freed(addr);
    ++pc.outside_changes;  // guest code run from outside whatever loop waits below
    SavedContext saved(uc_);
    uint16_t flags = static_cast<uint16_t>((read16(UC_X86_REG_FLAGS) & ~(kFlagTrap | kFlagInterrupt)) |
                                           (pc.interrupt_flag ? kFlagInterrupt : 0));
    write_regs(regs);
    uint32_t back;
    if (kind == EntryKind::FarCall && (regs.ss != 0 || regs.sp != 0)) {
      // The caller laid out the stack, its return address on top.
      write16(UC_X86_REG_SS, regs.ss);
      write16(UC_X86_REG_SP, regs.sp);
      back = linear(mem_read16(pc, regs.ss, static_cast<uint16_t>(regs.sp + 2)), mem_read16(pc, regs.ss, regs.sp));
    } else {
      if (kind == EntryKind::Interrupt) push(flags);
      push(sentinel_.seg);
      push(sentinel_.off);
      back = linear(sentinel_.seg, sentinel_.off);
    }
    if (kind == EntryKind::Interrupt) flags = static_cast<uint16_t>(flags & ~kFlagInterrupt);
    write16(UC_X86_REG_FLAGS, flags);
    write16(UC_X86_REG_CS, addr.seg);
    write_ip(addr.off);
    run(back);
    read_regs(regs);
    return true;
  }

  void state(std::string& out) const override {
    Core& c = const_cast<Core&>(*this);  // uc_reg_read takes no const engine
    char line[96];
    std::snprintf(line, sizeof line, "cpu.at=%s\ncpu.ss_sp=%04X:%04X\ncpu.flags=%04X\n",
                  at(c.read16(UC_X86_REG_CS), c.eip()).c_str(), c.read16(UC_X86_REG_SS), c.read16(UC_X86_REG_SP),
                  c.read16(UC_X86_REG_FLAGS));
    out += line;
  }

 private:
  static constexpr uint32_t kNoReturn = 0xFFFFFFFF;

  // The registers of the code a nested run interrupts, put back when the run is over.
  class SavedContext {
   public:
    explicit SavedContext(uc_engine* uc) : uc_(uc) {
      if (uc_context_alloc(uc, &context_) == UC_ERR_OK) uc_context_save(uc, context_);
    }
    ~SavedContext() {
      if (!context_) return;
      uc_context_restore(uc_, context_);
      uc_context_free(context_);
    }
    SavedContext(const SavedContext&) = delete;
    SavedContext& operator=(const SavedContext&) = delete;

   private:
    uc_engine* uc_;
    uc_context* context_ = nullptr;
  };

  void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw CpuFault(std::string("the processor core cannot ") + what + ": " + uc_strerror(err));
  }

  void add_hook(int type, void* callback, uint64_t begin, uint64_t end) {
    uc_hook h;
    check(uc_hook_add(uc_, &h, type, callback, this, begin, end), "hook the processor");
  }

  void add_insn_hook(int insn, void* callback) {
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_INSN, callback, this, 1, 0, insn), "hook the I/O instructions");
  }

  // A code hook over each segment's run of routine addresses (and only there: elsewhere the code
  // runs at full speed). Routines added later (a resident program's stand-in, a test's spy) get
  // hooks of their own before the next slice.
  void hook_routines() {
    const size_t count = pc_.routines.size();
    if (hooked_ == count) return;
    std::vector<uint16_t> segments;
    for (size_t i = hooked_; i < count; ++i) {
      uint16_t seg = pc_.routines[i].addr.seg;
      bool seen = false;
      for (uint16_t s : segments) seen = seen || s == seg;
      if (!seen) segments.push_back(seg);
    }
    for (uint16_t seg : segments) {
      uint32_t lo = kNoReturn, hi = 0;
      for (size_t i = hooked_; i < count; ++i) {
        const FarRoutine& r = pc_.routines[i];
        if (r.addr.seg != seg) continue;
        uint32_t lin = linear(r.addr.seg, r.addr.off);
        lo = lin < lo ? lin : lo;
        hi = lin > hi ? lin : hi;
      }
      add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&Core::on_code), lo, hi);
    }
    hooked_ = count;
  }

  uint16_t read16(int reg) {
    uint64_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return static_cast<uint16_t>(v);
  }
  uint32_t read32(int reg) {
    uint64_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return static_cast<uint32_t>(v);
  }
  void write16(int reg, uint16_t value) {
    uint64_t v = value;
    uc_reg_write(uc_, reg, &v);
  }

  // The whole of EIP: after a stop in a hook the core may hold a linear address there, and a
  // write of IP alone would keep its upper half.
  void write_ip(uint16_t ip) {
    uint64_t v = ip;
    uc_reg_write(uc_, UC_X86_REG_EIP, &v);
  }

  void read_regs(Regs& r) {
    r.ax = read16(UC_X86_REG_AX);
    r.bx = read16(UC_X86_REG_BX);
    r.cx = read16(UC_X86_REG_CX);
    r.dx = read16(UC_X86_REG_DX);
    r.si = read16(UC_X86_REG_SI);
    r.di = read16(UC_X86_REG_DI);
    r.ds = read16(UC_X86_REG_DS);
    r.es = read16(UC_X86_REG_ES);
    r.ss = read16(UC_X86_REG_SS);
    r.sp = read16(UC_X86_REG_SP);
    r.flags = read16(UC_X86_REG_FLAGS);
  }

  void write_regs(const Regs& r) {
    write16(UC_X86_REG_AX, r.ax);
    write16(UC_X86_REG_BX, r.bx);
    write16(UC_X86_REG_CX, r.cx);
    write16(UC_X86_REG_DX, r.dx);
    write16(UC_X86_REG_SI, r.si);
    write16(UC_X86_REG_DI, r.di);
    write16(UC_X86_REG_DS, r.ds);
    write16(UC_X86_REG_ES, r.es);
  }

  void push(uint16_t value) {
    uint16_t sp = static_cast<uint16_t>(read16(UC_X86_REG_SP) - 2);
    mem_write16(pc_, read16(UC_X86_REG_SS), sp, value);
    write16(UC_X86_REG_SP, sp);
  }

  uint16_t pop() {
    uint16_t sp = read16(UC_X86_REG_SP);
    uint16_t value = mem_read16(pc_, read16(UC_X86_REG_SS), sp);
    write16(UC_X86_REG_SP, static_cast<uint16_t>(sp + 2));
    return value;
  }

  // CS:IP as the program sees it. After a stop in a hook the core may hold the linear address of
  // the next instruction in EIP.
  uint32_t eip() {
    uint32_t eip = read32(UC_X86_REG_EIP);
    uint32_t base = static_cast<uint32_t>(read16(UC_X86_REG_CS)) << 4;
    if (eip > 0xFFFF && eip >= base && eip - base <= 0xFFFF) eip -= base;
    return eip;
  }
  uint16_t ip() { return static_cast<uint16_t>(eip()); }

  [[noreturn]] void fault(const std::string& cause) {
    throw CpuFault("the processor stopped at " + at(read16(UC_X86_REG_CS), eip()) + ": " + cause);
  }

  // A routine reached by INT n (or by a far call with FLAGS pushed) cannot serve its caller: the
  // fault names the INT instruction before the return address on the stack, or the return
  // address itself when no INT is there.
  [[noreturn]] void fault_at_caller(const std::string& cause) {
    uint16_t ss = read16(UC_X86_REG_SS), sp = read16(UC_X86_REG_SP);
    uint16_t ip = mem_read16(pc_, ss, sp), cs = mem_read16(pc_, ss, static_cast<uint16_t>(sp + 2));
    if (mem_read8(pc_, cs, static_cast<uint16_t>(ip - 2)) == 0xCD) ip = static_cast<uint16_t>(ip - 2);
    throw CpuFault("the processor stopped at " + at(cs, ip) + ": " + cause);
  }

  // --- hooks: they record why the core must stop and leave the rest to the run loop ---

  // Each block of straight-line code the core enters counts its instructions, and the slice ends
  // before the first block past its budget. (The core's own instruction count calls back at every
  // instruction, several times slower.) A stop here comes before the block's first instruction;
  // the core does not always report that address in EIP afterwards, so the run loop goes on from
  // the address given here.
  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
    AbortGuardPause ours;
    Core& c = *static_cast<Core*>(self);
    if (c.executed_ >= c.budget_ ||
        (address == c.loop_.at && c.executed_ > 0 && c.loop_comes_back()) ||
        (c.watch_enable_ && c.interrupts_back_on(address))) {
      c.block_stop_ = static_cast<uint32_t>(address);
      uc_emu_stop(uc);
      return;
    }
    c.last_block_ = static_cast<uint32_t>(address);
    c.last_block_end_ = static_cast<uint32_t>(address + size);
    if (c.loop_.at != kNoLoop && !c.loop_.memory) c.note_pass_block(static_cast<uint32_t>(address), size);
    const BlockCount& block = c.block_at(address, size);
    if (block.countdown) c.count_down(address);
    c.executed_ += block.count;
  }

  // Accesses of 1, 2 or 4 bytes to the video window, little-endian, byte by byte.
  static uint64_t on_window_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
    Core& c = *static_cast<Core*>(self);
    uint64_t value = 0;
    for (unsigned i = 0; i < size && i < 8; ++i)
      value |= static_cast<uint64_t>(video_window_read(c.pc_, static_cast<uint32_t>(offset + i))) << (8 * i);
    return value;
  }
  static void on_window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    Core& c = *static_cast<Core*>(self);
    for (unsigned i = 0; i < size && i < 8; ++i)
      video_window_write(c.pc_, static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }

  static void on_interrupt(uc_engine* uc, uint32_t intno, void* self) {
    Core& c = *static_cast<Core*>(self);
    c.stop_ = Stop::Interrupt;
    c.intno_ = static_cast<uint8_t>(intno);
    uc_emu_stop(uc);
  }

  static void on_code(uc_engine* uc, uint64_t address, uint32_t, void* self) {
    AbortGuardPause ours;
    Core& c = *static_cast<Core*>(self);
    if (c.stops_at(static_cast<uint32_t>(address))) uc_emu_stop(uc);
  }

  // The code has reached one of our routines, or the return to us: the core must stop there.
  bool stops_at(uint32_t lin) {
    bool back = lin == back_;
    if (!back && !machine_routine_at(pc_, FarAddr{static_cast<uint16_t>(lin >> 4), static_cast<uint16_t>(lin & 0xF)}))
      return false;
    stop_ = back ? Stop::Return : Stop::Routine;
    hit_ = lin;
    return true;
  }

  static uint32_t on_in(uc_engine*, uint32_t port, int size, void* self) {
    AbortGuardPause ours;
    Core& c = *static_cast<Core*>(self);
    c.io_us_ += kPortCycleUs;
    c.loop_.io = true;
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
      value |= static_cast<uint32_t>(machine_in(c.pc_, static_cast<uint16_t>(port + i))) << (8 * i);
    // The CRT status outside the retrace cannot change before the next timer: skip ahead. The
    // slice ends with the block under way: a stop asked for inside an IN leaves the core's EIP at
    // the start of its block with the block's earlier instructions done, which would run twice.
    if (port == video_status_port(c.pc_) && !(value & kStatusVsync)) {
      c.stop_ = Stop::Idle;
      c.budget_ = 0;
    }
    return value;
  }

  static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
    AbortGuardPause ours;
    Core& c = *static_cast<Core*>(self);
    c.io_us_ += kPortCycleUs;
    c.loop_.io = true;
    for (int i = 0; i < size; ++i)
      machine_out(c.pc_, static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    // A write can raise a request (or, to the controller, unmask or end one in service): it is
    // taken as soon as interrupts are on.
    c.watch_enable_ = c.watch_enable_ || pic_pending(c.pc_);
  }

  // --- interrupts requested while they are off ---
  //
  // Requests are delivered between slices. One that waits while the code runs with interrupts
  // off is taken where the code turns them on again, as a processor takes it, not at the end of
  // the slice: code that opens a short window (STI, a few instructions, CLI) to let the BIOS
  // take a keyboard byte would otherwise spin until a slice happened to end inside it. The core
  // ends its block after an STI, a POPF or an IRET, so the next block's start is where to look;
  // after an STI the processor runs one instruction more first (the core translates it as a
  // block of its own), as `STI; HLT` relies on.
  bool interrupts_back_on(uint64_t address) {
    if ((read16(UC_X86_REG_FLAGS) & kFlagInterrupt) == 0) return false;
    const bool after_sti = address == last_block_end_ && address > 0 && pc_.mem[address - 1] == kSti && !in_sti_shadow_;
    if (after_sti) {
      in_sti_shadow_ = true;
      return false;
    }
    in_sti_shadow_ = false;
    watch_enable_ = false;
    return true;
  }

  // --- the run loop ---

  // Runs guest code from CS:IP until it reaches the linear address back (kNoReturn: never).
  // Each level of nesting (guest code called from one of our routines while the guest code
  // below waits in it) watches its own time with interrupts off: the time the outer level spent
  // in the routine is not guest code running with interrupts off.
  void run(uint32_t back) {
    struct Restore {
      uint32_t& back_slot;
      uint32_t back_value;
      Micros& off_slot;
      Micros off_value;
      ~Restore() {
        back_slot = back_value;
        off_slot = off_value;
      }
    } restore{back_, back_, interrupts_off_since_, interrupts_off_since_};
    back_ = back;
    interrupts_off_since_ = -1;
    for (;;) {
      stop_ = Stop::None;
      hook_routines();
      uint32_t begin = linear(read16(UC_X86_REG_CS), ip());
      executed_ = 0;
      budget_ = kSliceInstructions;
      block_stop_ = kNoReturn;
      watch_enable_ = !pc_.interrupt_flag && pic_pending(pc_);
      // A slice that starts on a routine of ours (an INT has just led there) stops before its
      // first instruction: the core is not started for it.
      if (!stops_at(begin)) {
        uc_err err = emu_start(begin);
        if (err != UC_ERR_OK) stop_on(err);
      }
      if (block_stop_ != kNoReturn) set_position(block_stop_);
      Micros cost = stop_ == Stop::None || stop_ == Stop::Loop ? instruction_us(executed_) : kStopCostUs;
      pc_.interrupt_flag = (read16(UC_X86_REG_FLAGS) & kFlagInterrupt) != 0;
      switch (stop_) {
        case Stop::Return:
          set_position(hit_);
          return;
        case Stop::Interrupt:
          software_interrupt(intno_);
          break;
        case Stop::Routine:
          set_position(hit_);
          cost += service_cost(hit_);
          run_routine(hit_);
          interrupts_off_since_ = -1;
          break;
        case Stop::Idle:
          machine_idle(pc_);
          watch_interrupts_off();
          break;
        case Stop::Loop: {
          // The loop sees nothing new until an interrupt or a write of ours changes what it
          // reads: time goes from timer to timer until then, with no pass run to find out.
          const uint64_t changes = pc_.outside_changes;
          do {
            machine_idle(pc_);
            watch_interrupts_off();
          } while (pc_.outside_changes == changes);
          break;
        }
        case Stop::None:
          watch_interrupts_off();
          break;
      }
      // A slice that ended in the middle of the code (its budget spent, or a loop skipped) watches
      // for the code to come back there; any other stop has left the loop.
      if (stop_ == Stop::None || stop_ == Stop::Loop)
        watch_loop(block_stop_);
      else
        loop_.at = kNoLoop;
      pc_.interrupt_flag = (read16(UC_X86_REG_FLAGS) & kFlagInterrupt) != 0;
      cost += io_us_;
      io_us_ = 0;
      machine_boundary(pc_, cost);
    }
  }

  // One slice from the linear address begin. The core's translator aborts on some encodings that
  // a processor refuses as invalid (a far CALL or JMP with a register operand, FF /3 or FF /5
  // with mod 11): that ends the run as an invalid instruction does, at the start of the block
  // of code being translated, and the core is not run again.
  uc_err emu_start(uint32_t begin) {
    struct Call {
      uc_engine* uc;
      uint32_t begin;
      uc_err err;
    } call{uc_, begin, UC_ERR_OK};
    auto slice = [](void* p) {
      Call& c = *static_cast<Call*>(p);
      c.err = uc_emu_start(c.uc, c.begin, UINT64_MAX, 0, 0);
    };
    if (!run_guarding_abort(slice, &call)) fault("invalid instruction (one the processor core cannot translate)");
    return call.err;
  }

  // The time the given instructions take at the core's clock, with what is left of a
  // microsecond carried to the next slice.
  Micros instruction_us(uint64_t instructions) {
    const uint64_t milliclocks = instructions * kClocksPerInstruction * 1000 + carry_milliclocks_;
    carry_milliclocks_ = milliclocks % pc_.config.cpu_khz;
    return static_cast<Micros>(milliclocks / pc_.config.cpu_khz);
  }

  // What the core knows of a block: its instructions, from the core's own translation of it, and
  // whether it is a countdown loop. A direct-mapped cache keeps the answer for the blocks seen
  // before, a slot for each of 32 K addresses (blocks 32 KB apart share one): asking the core is
  // slow, and a program's code seldom spans more.
  struct BlockCount {
    uint32_t address = kNoReturn;
    uint16_t size = 0;
    uint16_t count : 15 = 0;
    bool countdown : 1 = false;
  };
  static_assert(sizeof(BlockCount) == 8);

  const BlockCount& block_at(uint64_t address, uint32_t size) {
    BlockCount& slot = block_counts_[address & (kBlockCacheSize - 1)];
    if (slot.address != address || slot.size != size) {
      uc_tb tb{};
      uint16_t count = 0;
      if (uc_ctl_request_cache(uc_, address, &tb) == UC_ERR_OK && tb.size == size) count = tb.icount;
      if (count == 0 || count > 0x7FFF) count = static_cast<uint16_t>(size / 4 + 1);  // about four bytes an instruction
      Countdown loop = countdown_at(static_cast<uint32_t>(address));
      slot = BlockCount{static_cast<uint32_t>(address), static_cast<uint16_t>(size), count,
                        loop.reg >= 0 && loop.length == size};
    }
    return slot;
  }

  // A block that is only DEC reg; JNZ back to the DEC: a counted delay (the runtime's busy wait).
  // Its passes change nothing but the register and the flags the last pass leaves.
  struct Countdown {
    int reg = -1;  // the register, in the instruction's own numbering (AX, CX, DX, BX, SP, BP, SI, DI)
    bool wide = false;  // 32 bits (an operand-size prefix)
    uint32_t length = 0;  // bytes, DEC and JNZ
  };
  Countdown countdown_at(uint32_t lin) const {
    if (lin + 4 > kMemorySize) return {};
    const uint8_t* code = pc_.mem + lin;
    const bool wide = code[0] == 0x66;
    const uint8_t* dec = wide ? code + 1 : code;
    const uint8_t back = wide ? 0xFC : 0xFD;  // JNZ rel8 to the start of the block
    if ((dec[0] & 0xF8) != 0x48 || dec[1] != 0x75 || dec[2] != back) return {};
    return Countdown{dec[0] & 7, wide, wide ? 4u : 3u};
  }

  // A countdown loop runs the passes that fit in what is left of the slice at once, keeping the
  // last pass for the core, which sets the flags and falls through. Its time is the same: each
  // pass skipped counts its two instructions, and interrupts come between slices as before.
  void count_down(uint64_t address) {
    static constexpr int kRegs[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                    UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    const Countdown loop = countdown_at(static_cast<uint32_t>(address));  // the code may have changed
    if (loop.reg < 0) return;
    uint64_t value = 0;
    uc_reg_read(uc_, kRegs[loop.reg], &value);
    const uint64_t mask = loop.wide ? 0xFFFFFFFFull : 0xFFFFull;
    value &= mask;
    const uint64_t passes = value == 0 ? mask + 1 : value;  // from 0 the register wraps round
    const uint64_t left = budget_ > executed_ ? (budget_ - executed_) / 2 : 0;
    const uint64_t skip = passes - 1 < left ? passes - 1 : left;
    if (skip == 0) return;
    uint64_t full = 0;
    uc_reg_read(uc_, kRegs[loop.reg], &full);
    full = (full & ~mask) | ((value - skip) & mask);
    uc_reg_write(uc_, kRegs[loop.reg], &full);
    executed_ += 2 * skip;
  }

  // The core's own error ends the run. A memory access it refused (a write to the ROM, an access
  // past the end of memory) leaves EIP at the start of the block: the fault names the instruction.
  [[noreturn]] void stop_on(uc_err err) {
    if ((err == UC_ERR_WRITE_PROT || err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED) &&
        last_block_ < kMemorySize && last_block_end_ > last_block_)
      set_position(locate_fault(pc_.mem, read_general_registers(uc_), last_block_, last_block_end_ - last_block_, err));
    fault(cause_of(err));
  }

  std::string cause_of(uc_err err) {
    switch (err) {
      case UC_ERR_INSN_INVALID: return "invalid instruction";
      case UC_ERR_FETCH_UNMAPPED: return "a jump outside memory";
      case UC_ERR_READ_UNMAPPED: return "a read outside memory";
      case UC_ERR_WRITE_UNMAPPED: return "a write outside memory";
      case UC_ERR_WRITE_PROT: return "a write to the ROM";
      default: return uc_strerror(err);
    }
  }

  // --- loops that wait ---
  //
  // A program that waits for the BIOS tick count, or for a variable an interrupt routine sets,
  // spins in a short loop that reads memory and changes nothing. When the code comes back to the
  // same address with every register, the x87 and all of memory as they were the pass before,
  // and no IN or OUT on the way, each further pass does the same until a timer or an interrupt
  // changes something: time goes straight to the next timer, as spinning would have reached it.
  // A loop that counts its passes, in a register or in memory, never comes back unchanged.
  // A pass through code that cannot store (x86_stores.h) needs no look at memory: its registers
  // tell it all. Once a loop is found to wait, time goes on from timer to timer for as long as
  // nothing from outside it (an interrupt, a write of ours) changes what it reads.

  static constexpr uint32_t kNoLoop = 0xFFFFFFFF;
  static constexpr int kFpuRegs[] = {UC_X86_REG_FPSW, UC_X86_REG_FPCW, UC_X86_REG_FPTAG, UC_X86_REG_ST0,
                                     UC_X86_REG_ST1,  UC_X86_REG_ST2,  UC_X86_REG_ST3,   UC_X86_REG_ST4,
                                     UC_X86_REG_ST5,  UC_X86_REG_ST6,  UC_X86_REG_ST7};
  static constexpr int kFpuRegCount = sizeof kFpuRegs / sizeof kFpuRegs[0];
  // Memory compares cost the host: after one that found a change, the next slices do not look.
  static constexpr int kLongestLoopBackoff = 256;
  // The blocks of a pass that are read for stores: a waiting loop is one or two.
  static constexpr int kPassBlocks = 8;

  struct Registers {
    GeneralRegisters general = {};
    uint8_t fpu[kFpuRegCount][16] = {};  // an x87 register is ten bytes
  };

  struct LoopWatch {
    uint32_t at = kNoLoop;  // the linear address the slice ended at
    bool io = false;        // an IN or OUT since the state was taken
    bool memory = false;    // memory and the x87 were taken too
    int backoff = 0;        // slices a memory compare that failed keeps the next from looking
    int wait = 0;           // slices left before the next look
    Registers regs;
    struct Block {
      uint32_t address, size;
    } pass[kPassBlocks];  // the blocks the pass has entered, while there is room
    int pass_blocks = 0;  // kPassBlocks + 1: more than there is room for
  };

  void note_pass_block(uint32_t address, uint32_t size) {
    if (loop_.pass_blocks < kPassBlocks) loop_.pass[loop_.pass_blocks] = {address, size};
    if (loop_.pass_blocks <= kPassBlocks) ++loop_.pass_blocks;
  }

  // The pass ran only code that writes no memory (and so no x87 either).
  bool pass_cannot_store() const {
    if (loop_.pass_blocks == 0 || loop_.pass_blocks > kPassBlocks) return false;
    for (int i = 0; i < loop_.pass_blocks; ++i) {
      const auto& b = loop_.pass[i];
      if (b.address >= kMemorySize || kMemorySize - b.address < b.size) return false;
      if (!code_cannot_store(pc_.mem + b.address, b.size)) return false;
    }
    return true;
  }

  void read_general(Registers& r) { r.general = read_general_registers(uc_); }
  void read_fpu(Registers& r) {
    for (int i = 0; i < kFpuRegCount; ++i) {
      std::memset(r.fpu[i], 0, sizeof r.fpu[i]);
      uc_reg_read(uc_, kFpuRegs[i], r.fpu[i]);
    }
  }

  void watch_loop(uint32_t lin) {
    loop_.at = kNoLoop;
    if (lin == kNoLoop) return;
    if (loop_.wait > 0) {
      --loop_.wait;
      return;
    }
    loop_.at = lin;
    loop_.io = false;
    loop_.memory = false;
    loop_.pass_blocks = 0;
    read_general(loop_.regs);
  }

  // The code is back at the watched address: has anything changed since?
  bool loop_comes_back() {
    Registers now;
    read_general(now);
    bool same = !loop_.io && std::memcmp(&now.general, &loop_.regs.general, sizeof now.general) == 0;
    if (same && !loop_.memory && pass_cannot_store()) {
      // One pass has left the registers as they were and wrote nothing: so will every other.
      stop_ = Stop::Loop;
      loop_.backoff = 0;
      return true;
    }
    if (same && !loop_.memory) {
      // One pass has left the registers as they were: take the rest, and see the next pass.
      read_fpu(loop_.regs);
      if (loop_memory_.empty()) loop_memory_.resize(kMemorySize);
      std::memcpy(loop_memory_.data(), pc_.mem, kMemorySize);
      loop_.memory = true;
      loop_.io = false;
      return false;
    }
    if (same) {
      read_fpu(now);
      same = std::memcmp(now.fpu, loop_.regs.fpu, sizeof now.fpu) == 0 &&
             std::memcmp(loop_memory_.data(), pc_.mem, kMemorySize) == 0;
      if (same) {
        stop_ = Stop::Loop;
        loop_.backoff = 0;
        return true;
      }
      loop_.backoff = loop_.backoff == 0 ? 1 : std::min(2 * loop_.backoff, kLongestLoopBackoff);
      loop_.wait = loop_.backoff;
    }
    loop_.at = kNoLoop;  // changed: look again after the slice
    return false;
  }

  // The mouse driver's entry (whatever routine INT 33h leads to) costs what a driver call does.
  Micros service_cost(uint32_t lin) {
    FarAddr mouse = machine_vector(pc_, 0x33);
    return linear(mouse.seg, mouse.off) == lin ? kMouseServiceUs : kServiceUs;
  }

  void set_position(uint32_t lin) {
    uint32_t base = static_cast<uint32_t>(read16(UC_X86_REG_CS)) << 4;
    if (lin >= base && lin - base <= 0xFFFF) {
      write_ip(static_cast<uint16_t>(lin - base));
    } else {
      write16(UC_X86_REG_CS, static_cast<uint16_t>(lin >> 4));
      write_ip(static_cast<uint16_t>(lin & 0xF));
    }
  }

  void watch_interrupts_off() {
    if (pc_.interrupt_flag) {
      interrupts_off_since_ = -1;
    } else if (interrupts_off_since_ < 0) {
      interrupts_off_since_ = pc_.clock.now;
    } else if (pc_.clock.now - interrupts_off_since_ >= kInterruptsOffLimitUs) {
      fault("the program has run for ten seconds with interrupts off");
    }
  }

  // A vector or a handler left pointing into the memory of a program that has ended: DOS freed
  // its block, and whatever runs there now is not the program's code.
  void check_not_freed(FarAddr addr) {
    if (!dos_memory_is_free(pc_, linear(addr.seg, addr.off))) return;
    throw CpuFault("the processor stopped at " + at(addr.seg, addr.off) +
                   ": a call into freed memory, whose program has ended");
  }

  // INT n: FLAGS, CS and IP (past the INT) pushed, IF and TF cleared, on through the vector. A
  // vector that leads to one of our routines stops the core there at the start of the next slice.
  void software_interrupt(uint8_t n) {
    FarAddr v = machine_vector(pc_, n);
    if (v.is_null()) {
      char what[48];
      std::snprintf(what, sizeof what, "INT %02Xh with an empty vector", n);
      fault(what);
    }
    check_not_freed(v);
    uint16_t flags = read16(UC_X86_REG_FLAGS);
    push(flags);
    push(read16(UC_X86_REG_CS));
    push(ip());
    write16(UC_X86_REG_FLAGS, static_cast<uint16_t>(flags & ~(kFlagInterrupt | kFlagTrap)));
    write16(UC_X86_REG_CS, v.seg);
    write_ip(v.off);
  }

  // The guest reached a routine of ours, by INT n or by a far call with FLAGS pushed: the routine
  // runs on its registers, then returns as its IRET does, with the carry and zero flags it set.
  void run_routine(uint32_t lin) {
    FarAddr addr{static_cast<uint16_t>(lin >> 4), static_cast<uint16_t>(lin & 0xF)};
    const FarRoutine* r = machine_routine_at(pc_, addr);
    if (!r || !(r->pc_routine || r->resident_routine)) fault("a routine of the built-in program was reached");
    if (r->pc_routine == guest_return) fault("a return to the host out of turn");
    Regs regs;
    read_regs(regs);
    try {
      machine_call_routine(pc_, *r, regs);
    } catch (const UnsupportedService& e) {
      fault_at_caller(e.what());
    }
    write_regs(regs);
    uint16_t new_ip = pop();
    uint16_t new_cs = pop();
    uint16_t flags = pop();
    constexpr uint16_t kReturned = Regs::kCarry | Regs::kZero;
    flags = static_cast<uint16_t>((flags & ~kReturned) | (regs.flags & kReturned));
    write16(UC_X86_REG_FLAGS, static_cast<uint16_t>(flags | kFlagsAlwaysOne));
    write16(UC_X86_REG_CS, new_cs);
    write_ip(new_ip);
  }

  Pc& pc_;
  uc_engine* uc_ = nullptr;
  FarAddr sentinel_;
  uint32_t back_ = kNoReturn;  // where the innermost run of guest code returns to us
  Stop stop_ = Stop::None;
  uint8_t intno_ = 0;
  uint32_t hit_ = 0;
  Micros interrupts_off_since_ = -1;
  size_t hooked_ = 0;  // pc_.routines[0, hooked_) have their code hooks
  Micros io_us_ = 0;   // I/O cycles of the slice under way

  // The slice under way: the instructions it may run and has run, the block it ended before (as
  // a linear address), the instruction time short of a microsecond carried from the last one.
  uint64_t budget_ = 0;
  uint64_t executed_ = 0;
  uint32_t block_stop_ = kNoReturn;
  uint64_t carry_milliclocks_ = 0;
  // A request waits for interrupts to come on; the linear addresses the last block entered starts
  // and ends at; the block entered is the one instruction after an STI.
  bool watch_enable_ = false;
  uint32_t last_block_ = kNoReturn;
  uint32_t last_block_end_ = kNoReturn;
  bool in_sti_shadow_ = false;
  LoopWatch loop_;
  std::vector<uint8_t> loop_memory_;  // memory as the watched loop left it the pass before

  static constexpr size_t kBlockCacheSize = 0x8000;
  std::vector<BlockCount> block_counts_ = std::vector<BlockCount>(kBlockCacheSize);
};

}  // namespace

std::string cpu_program_problem(const std::vector<uint8_t>& image) { return dos_program_problem(image); }

void cpu_run_programs(Pc& pc, const std::vector<DosProgram>& programs, const std::string& tail) {
  if (programs.empty()) throw CpuFault("no program to run");
  for (const DosProgram& p : programs) {
    std::string problem = cpu_program_problem(p.image);
    if (!problem.empty()) throw CpuFault("cannot run " + p.path + ": " + problem);
  }
  auto core = std::make_unique<Core>(pc);
  for (size_t i = 0; i < programs.size(); ++i) {
    const bool last = i + 1 == programs.size();
    ProgramStart start;
    std::string problem = dos_load_program(pc, programs[i], last ? tail : programs[i].tail, start);
    if (!problem.empty()) throw CpuFault("cannot load " + programs[i].path + ": " + problem);
    core->start(start);
    if (last) core->run_program();
    try {
      core->run_program();
    } catch (const ProgramExit&) {
      // Ended or resident: the next program loads above what stays.
    }
  }
  throw CpuFault("the processor left the program");  // not reached: the last program never returns
}
