// DOS's loader and the processor core on arbitrary executables: the input is the file, an MZ .EXE
// when it starts with MZ (or ZM), else a .COM. On a booted PC with the resident driver it is
// loaded as DOS's EXEC loads it and run on the core for a bounded span of virtual time, on the
// slowest processor the configuration allows: random bytes are code that never runs twice, and
// the core's cost is translating it (some microseconds an instruction), so the bound is kept
// to some tens of thousands of instructions while the span still holds two timer ticks. Whatever
// the bytes do (end, stay resident, fault, spin, call DOS and the BIOS), what is checked:
//
//  - No sanitizer report, no assertion, no exception out of the machine but the three a run may
//    end with: ProgramExit, CpuFault (a message that names the cause), and the PowerOff of the
//    time bound.
//  - The loader's verdict holds: a file that dos_program_problem refuses ends the run at once
//    with that reason and no time passed; one that it accepts loads on the fresh PC (no "cannot
//    load").
//  - Bounded virtual time: the run is powered off once kRunUs has passed, and nothing (a DOS
//    service waiting for a key, a BIOS wait) carries it more than kSlackUs beyond.
//  - The machine's nesting is unwound whatever way the run ended.
//
// When the input ends or stays resident within the time, a small well-behaved program runs
// after it in the same boot, as the next program of a batch file would: it asks how the last one
// ended, allocates and ends. Whatever the input left behind (memory kept, vectors into it, a
// broken chain of memory blocks) may make it fail to load or fault, but never crash the host.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cpu.h"
#include "dos_exe.h"
#include "dos_process.h"
#include "host.h"
#include "machine.h"

namespace {

constexpr Micros kRunUs = 120 * kMicrosPerMs;  // two timer ticks; 24,000 instructions at 1 MHz
constexpr Micros kSlackUs = 2 * kMicrosPerSecond;

const Pc* g_running = nullptr;  // the PC of the input being run, for the report of a failure

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "exe_fuzzer: %s %s\n", what, detail.c_str());
  if (g_running) std::fprintf(stderr, "the machine then:\n%s", machine_state(*g_running).c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fail(what, detail);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Powers the PC off once virtual time would pass the deadline: the run then ends in PowerOff.
struct DeadlineHost : Host {
  Micros deadline = kNever;
  Micros pace(Pc& pc, Micros target) override {
    if (target > deadline) pc.power_off = true;
    return target;
  }
};

const std::vector<uint8_t> kNext = {
    0xB4, 0x4D, 0xCD, 0x21,        // mov ah, 4Dh; int 21h: how the input ended
    0xB4, 0x48, 0xBB, 0x00, 0x01,  // mov ah, 48h; mov bx, 100h
    0xCD, 0x21,                    // int 21h: 4 KB more
    0xB8, 0x00, 0x4C, 0xCD, 0x21,  // mov ax, 4C00h; int 21h
};
constexpr const char* kNextPath = "C:\\NEXT.COM";

struct Fuzz {
  DeadlineHost host;
  std::unique_ptr<Pc> booted = std::make_unique<Pc>();
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();

  Fuzz() {
    PcConfig config;
    config.cpu_khz = PcConfig::kMinCpuKhz;
    machine_boot(*booted, config, &host);
  }

  void one_input(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    const bool exe = mz_is_exe(image);
    const std::string path = exe ? "C:\\FUZZ.EXE" : "C:\\FUZZ.COM";
    const std::string problem = dos_program_problem(image);

    *pc = *booted;
    pc->host = &host;
    g_running = pc.get();
    const Micros start = pc->clock.now;
    host.deadline = start + kRunUs;
    enum class End { Exit, Fault, PowerOff } end = End::Exit;
    std::string fault;
    try {
      cpu_run_programs(*pc, {DosProgram{path, image}, DosProgram{kNextPath, kNext}}, "");
    } catch (const ProgramExit&) {
      end = End::Exit;
    } catch (const CpuFault& e) {
      end = End::Fault;
      fault = e.what();
    } catch (const PowerOff&) {
      end = End::PowerOff;
    } catch (const std::exception& e) {
      fail("an unexpected exception left the run:", e.what());
    } catch (...) {
      fail("an unknown exception left the run");
    }
    const Micros deadline = host.deadline;
    host.deadline = kNever;

    if (!problem.empty()) {
      check(end == End::Fault && fault == "cannot run " + path + ": " + problem,
            "a refused file did not end the run with its reason:", problem + " / " + fault);
      check(pc->clock.now == start, "time passed for a file that cannot be run");
      return;
    }
    if (end == End::Fault) {
      check(!starts_with(fault, "cannot run"), "a file the loader accepts cannot be run:", fault);
      check(!starts_with(fault, "cannot load " + path), "a file the loader accepts cannot be loaded on a fresh PC:",
            fault);
      // The next program may not fit in what the input kept resident, or may find the chain of
      // memory blocks broken: refused with the reason.
      bool next_refused = starts_with(fault, std::string("cannot load ") + kNextPath + ": ") &&
                          fault.size() > std::string("cannot load ").size() + 30;
      check(next_refused || (starts_with(fault, "the processor") && fault.size() > 30), "a fault that names no cause:",
            fault);
    }
    if (end == End::PowerOff) check(pc->clock.now > deadline, "powered off before the time bound");
    check(pc->clock.now <= start + kRunUs + kSlackUs, "ran past its virtual time",
          std::to_string(pc->clock.now - start) + " us");
    check(pc->interrupt_depth == 0 && !pc->in_timers && !pc->in_host, "the machine left a nesting flag set");
    check(pc->guest == nullptr, "the processor core outlived its run");
  }
};

}  // namespace

// The processor core's library keeps the bitmap of a page whose code was written to past its
// own close: its leak, not the PC's, and one that every run of self-modifying code shows.
extern "C" const char* __lsan_default_suppressions() { return "leak:tb_invalidate_phys_page_fast\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fuzz* fuzz = new Fuzz;  // booted once; every input starts from a copy of its PC
  fuzz->one_input(data, size);
  return 0;
}
