// Which instruction of a block made a memory access fail. The processor core stops a write to
// the ROM, or an access past the end of memory, before the instruction takes effect and with
// every register as the instruction found them, but with EIP at the start of the instruction's
// block. The locator finds the instruction on a scratch core: it reads the block's instruction
// addresses, then runs each instruction alone from the stopped state until one fails the same
// way. Slow, and only ever run once, when the program ends in such a fault.
//
// Provides: locate_fault.
// Needs: the processor core library; the PC's memory map (machine.h).
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

// The general registers, the flags and the segments, each zero-extended: the state the core
// stopped in (and, for the core's run loop, the state a waiting loop must come back to).
struct GeneralRegisters {
  uint64_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eflags;
  uint64_t cs, ds, es, ss, fs, gs;
};

GeneralRegisters read_general_registers(uc_engine* uc);

// The linear address of the first instruction in the block [block, block + size) that fails with
// `error` when run alone from `regs` over a copy of `mem` (the PC's memory, kMemorySize bytes,
// the ROM read-only as on the core); the block's start when none does.
uint32_t locate_fault(const uint8_t* mem, const GeneralRegisters& regs, uint32_t block, uint32_t size, uc_err error);
