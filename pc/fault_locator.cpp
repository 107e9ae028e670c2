#include "fault_locator.h"

#include <cstring>
#include <vector>

#include "machine.h"

namespace {

constexpr int kRegisterIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                                UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,
                                UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_FS,  UC_X86_REG_GS};
constexpr int kRegisterCount = sizeof kRegisterIds / sizeof kRegisterIds[0];
static_assert(sizeof(GeneralRegisters) == kRegisterCount * sizeof(uint64_t));

uint64_t* slots(GeneralRegisters& r) { return &r.eax; }

// A core of its own over a copy of the PC's memory, laid out as the PC's core has it but with
// the video window as plain memory (no instruction's address depends on what it holds).
class ScratchCore {
 public:
  explicit ScratchCore(const uint8_t* mem) : mem_(mem), copy_(mem, mem + kMemorySize) {
    ok_ = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) == UC_ERR_OK &&
          uc_mem_map_ptr(uc_, 0, kMemorySize, UC_PROT_ALL, copy_.data()) == UC_ERR_OK;
  }
  ~ScratchCore() {
    if (uc_) uc_close(uc_);
  }
  ScratchCore(const ScratchCore&) = delete;
  ScratchCore& operator=(const ScratchCore&) = delete;

  bool ok() const { return ok_; }
  uc_engine* uc() { return uc_; }

  // The stopped state again, at the linear address `at` (in CS's segment), the ROM writable or not.
  bool reset(const GeneralRegisters& regs, bool rom_writable) {
    std::memcpy(copy_.data(), mem_, kMemorySize);
    GeneralRegisters r = regs;
    for (int i = 0; i < kRegisterCount; ++i)
      if (uc_reg_write(uc_, kRegisterIds[i], &slots(r)[i]) != UC_ERR_OK) return false;
    const uint32_t rom = rom_writable ? UC_PROT_ALL : UC_PROT_READ | UC_PROT_EXEC;
    return uc_mem_protect(uc_, kRomBase, kRomSize, rom) == UC_ERR_OK;
  }

 private:
  const uint8_t* mem_;
  std::vector<uint8_t> copy_;
  uc_engine* uc_ = nullptr;
  bool ok_ = false;
};

struct Walk {
  uint32_t begin, end;
  std::vector<uint32_t> addresses;
};

// Records each instruction of the block as the core reaches it, and stops at the block's end:
// past it, or back to an address seen (the jump that ends the block may lead into it).
void on_code(uc_engine* uc, uint64_t address, uint32_t, void* user) {
  Walk& w = *static_cast<Walk*>(user);
  if (address < w.begin || address >= w.end || (!w.addresses.empty() && address <= w.addresses.back())) {
    uc_emu_stop(uc);
    return;
  }
  w.addresses.push_back(static_cast<uint32_t>(address));
}

}  // namespace

GeneralRegisters read_general_registers(uc_engine* uc) {
  GeneralRegisters r{};
  for (int i = 0; i < kRegisterCount; ++i) uc_reg_read(uc, kRegisterIds[i], &slots(r)[i]);
  return r;
}

uint32_t locate_fault(const uint8_t* mem, const GeneralRegisters& regs, uint32_t block, uint32_t size, uc_err error) {
  ScratchCore core(mem);
  if (!core.ok() || size == 0) return block;
  // The instructions' addresses: a block is straight-line code, so running it from the stopped
  // state (the ROM writable, so that the write in question passes) reaches each in turn, up to
  // the end or to an access outside memory, which is then the last one recorded.
  Walk walk{block, block + size, {}};
  uc_hook hook = 0;
  if (!core.reset(regs, true) ||
      uc_hook_add(core.uc(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_code), &walk, 1, 0) != UC_ERR_OK)
    return block;
  uc_emu_start(core.uc(), block, block + size, 0, 0);
  uc_hook_del(core.uc(), hook);
  // Each alone from the stopped state: the first that fails as the program did is the one.
  for (uint32_t at : walk.addresses) {
    if (!core.reset(regs, false)) break;
    if (uc_emu_start(core.uc(), at, kMemorySize, 0, 1) == error) return at;
  }
  return block;
}
