// DOS's memory arena: conventional memory above DOS, the driver and the built-in program's code
// segment, up to the extended BIOS data area, as a chain of memory control blocks. Each block is
// a one-paragraph header followed by its memory:
//   +0 byte  'M' (another block follows) or 'Z' (the last block)
//   +1 word  owner: the PSP segment of the process that owns it; 0000h free, 0008h DOS
//   +3 word  size in paragraphs, the header not counted
//   +8 8 bytes  the owner's name (DOS 4 and later), unterminated when it has 8 characters
// The next header is at segment + 1 + size. Allocation is first fit, as DOS's default strategy;
// free neighbours are joined as DOS joins them, when an allocation or a resize walks over them.
//
// INT 21h 48h allocate, 49h free, 4Ah resize, with DOS's errors: 7 the chain is broken (a header
// without its signature), 8 not enough memory (BX = the largest block, or the most the block
// can grow to), 9 ES is not a block of the chain.
//
// Provides: dos_memory_init, the block operations for the process services, dos_int21_memory.
// Needs: the board's memory.
#pragma once

#include <cstdint>

#include "machine.h"

struct Pc;
struct Regs;

enum class DosError : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  InvalidHandle = 6,
  ArenaTrashed = 7,
  NotEnoughMemory = 8,
  BadBlock = 9,
};

// The first block header: the paragraph above the built-in program's 64 KB code segment.
constexpr uint16_t kArenaFirstSegment = kProgramSegment + 0x1000;
// Conventional memory ends where the extended BIOS data area begins.
constexpr uint16_t kArenaEndSegment = kEbdaSegment;

constexpr uint16_t kOwnerFree = 0x0000;
constexpr uint16_t kOwnerDos = 0x0008;

namespace mcb {
constexpr uint16_t kSignature = 0x00;  // 'M' or 'Z'
constexpr uint16_t kOwner = 0x01;
constexpr uint16_t kSize = 0x03;
constexpr uint16_t kName = 0x08;
constexpr uint8_t kMiddle = 'M';
constexpr uint8_t kLast = 'Z';
}  // namespace mcb

// One free block over [first + 1, end).
void dos_memory_init(Pc& pc, uint16_t first, uint16_t end);

// The block's memory starts at seg (its header at seg - 1). On NotEnoughMemory, largest is the
// largest free block (allocate) or the most this block can hold (resize).
DosError dos_allocate(Pc& pc, uint16_t paragraphs, uint16_t owner, uint16_t& seg, uint16_t& largest);
DosError dos_free(Pc& pc, uint16_t seg);
DosError dos_resize(Pc& pc, uint16_t seg, uint16_t paragraphs, uint16_t& largest);
DosError dos_largest_free(Pc& pc, uint16_t& largest);
// Every block of owner freed, as DOS does when a process ends.
void dos_free_owned(Pc& pc, uint16_t owner);
// The owner's name in the block's header (the program's name without extension).
void dos_set_block_name(Pc& pc, uint16_t seg, const char* name);
uint16_t dos_block_size(const Pc& pc, uint16_t seg);
// The linear address lies in the memory of a free block of the chain: no program's code is
// there, as after the process that owned it has ended (a resident program's block stays owned).
bool dos_memory_is_free(Pc& pc, uint32_t lin);

// INT 21h AH=48h, 49h, 4Ah on the caller's registers; owner is the current PSP.
void dos_int21_memory(Pc& pc, Regs& r, uint16_t owner);
