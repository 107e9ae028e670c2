/*
 * Keeps the chain of memory blocks entirely in the emulated memory: apart from the first header's
 * segment in pc.dos, there is no second copy of its state, so a program that writes over a header
 * breaks the chain here too. Nearly everything goes through walk, which checks each header before
 * a visitor sees it and reports a broken chain as ArenaTrashed. Freeing only clears the owner;
 * neighbouring free blocks are merged later, when an allocation, a growing resize or a query for
 * the largest block meets them. dos_memory_init must run first, since walk starts from the segment
 * it stores.
 */
#include "dos_memory.h"

#include "regs.h"

namespace {

uint8_t signature(const Pc& pc, uint16_t header) { return mem_read8(pc, header, mcb::kSignature); }
uint16_t owner_of(const Pc& pc, uint16_t header) { return mem_read16(pc, header, mcb::kOwner); }
uint16_t size_of(const Pc& pc, uint16_t header) { return mem_read16(pc, header, mcb::kSize); }
bool is_header(const Pc& pc, uint16_t header) {
  uint8_t s = signature(pc, header);
  return s == mcb::kMiddle || s == mcb::kLast;
}

// Clears the name as well, so it suits free blocks; code that changes an owned block writes single
// fields to keep its owner and name.
void write_header(Pc& pc, uint16_t header, uint8_t sig, uint16_t owner, uint16_t size) {
  mem_write8(pc, header, mcb::kSignature, sig);
  mem_write16(pc, header, mcb::kOwner, owner);
  mem_write16(pc, header, mcb::kSize, size);
  for (uint16_t i = 0; i < 8; ++i) mem_write8(pc, header, static_cast<uint16_t>(mcb::kName + i), 0);
}

// The header after this one, or 0 when this is the last or the next would lie past memory.
uint16_t next_header(const Pc& pc, uint16_t header) {
  if (signature(pc, header) == mcb::kLast) return 0;
  // Summed in 32 bits, so a corrupt size cannot wrap round to a low segment and pass the range
  // check.
  uint32_t next = static_cast<uint32_t>(header) + 1 + size_of(pc, header);
  return next >= kArenaEndSegment ? 0 : static_cast<uint16_t>(next);
}

// Walks the chain: each header's signature checked; a middle block that leads past memory is a
// broken chain as well. Calls visit(header) for each; visit returns false to stop the walk.
template <typename Visit>
DosError walk(Pc& pc, Visit visit) {
  uint16_t header = pc.dos.first_mcb;
  for (;;) {
    if (!is_header(pc, header)) return DosError::ArenaTrashed;
    bool last = signature(pc, header) == mcb::kLast;
    // Taken before visit runs. When visit joins blocks, the walk still steps through the absorbed
    // headers, which stay intact in memory and lead on to the end of the chain.
    uint16_t next = next_header(pc, header);
    if (!last && next == 0) return DosError::ArenaTrashed;
    if (!visit(header)) return DosError::None;
    if (last) return DosError::None;
    header = next;
  }
}

// A free block takes in the free blocks that follow it.
void join_free(Pc& pc, uint16_t header) {
  while (owner_of(pc, header) == kOwnerFree && signature(pc, header) == mcb::kMiddle) {
    uint16_t next = next_header(pc, header);
    // A broken follower is left alone here; the walk reports it when it gets there.
    if (next == 0 || !is_header(pc, next) || owner_of(pc, next) != kOwnerFree) return;
    uint32_t size = static_cast<uint32_t>(size_of(pc, header)) + 1 + size_of(pc, next);
    if (size > 0xFFFF) return;
    // The absorbed header's own paragraph is gained: sizes 10h and 20h give 31h. Taking over the
    // follower's signature makes this block the last one if the follower was.
    write_header(pc, header, signature(pc, next), kOwnerFree, static_cast<uint16_t>(size));
  }
}

// The block keeps paragraphs; what is left over becomes a free block after it.
void split(Pc& pc, uint16_t header, uint16_t paragraphs) {
  uint16_t size = size_of(pc, header);
  if (size <= paragraphs) return;
  uint8_t sig = signature(pc, header);
  uint16_t rest = static_cast<uint16_t>(header + 1 + paragraphs);
  // The new header costs one paragraph, so cutting 20h to 1Fh leaves a free block of size 0. It
  // inherits the old signature, because it now stands where the block used to end.
  write_header(pc, rest, sig, kOwnerFree, static_cast<uint16_t>(size - paragraphs - 1));
  mem_write8(pc, header, mcb::kSignature, mcb::kMiddle);
  mem_write16(pc, header, mcb::kSize, paragraphs);
}

// The header of the block whose memory starts at seg, if it is one of the chain.
DosError find_block(Pc& pc, uint16_t seg, uint16_t& found) {
  found = 0;
  DosError e = walk(pc, [&](uint16_t header) {
    if (static_cast<uint16_t>(header + 1) == seg) found = header;
    // Stops at the match, so damage further along the chain does not fail the call.
    return found == 0;
  });
  if (e != DosError::None) return e;
  return found ? DosError::None : DosError::BadBlock;
}

}  // namespace

bool dos_memory_is_free(Pc& pc, uint32_t lin) {
  bool free = false;
  walk(pc, [&](uint16_t header) {
    uint32_t begin = (static_cast<uint32_t>(header) + 1) << 4;
    uint32_t end = begin + (static_cast<uint32_t>(size_of(pc, header)) << 4);
    // Blocks adjoin, so this only happens below the first header. An address inside a header
    // paragraph ends the walk below, as not free.
    if (lin < begin - 16) return false;  // before this header: in no block
    free = lin >= begin && lin < end && owner_of(pc, header) == kOwnerFree;
    return lin >= end;
  });
  return free;
}

void dos_memory_init(Pc& pc, uint16_t first, uint16_t end) {
  pc.dos.first_mcb = first;
  // The header takes one paragraph: from 2000h to 9000h the block holds 6FFFh.
  write_header(pc, first, mcb::kLast, kOwnerFree, static_cast<uint16_t>(end - first - 1));
}

DosError dos_allocate(Pc& pc, uint16_t paragraphs, uint16_t owner, uint16_t& seg, uint16_t& largest) {
  seg = 0;
  largest = 0;
  uint16_t chosen = 0;
  DosError e = walk(pc, [&](uint16_t header) {
    if (owner_of(pc, header) != kOwnerFree) return true;
    // Joined before measuring, so that adjacent free pieces count as one block.
    join_free(pc, header);
    uint16_t size = size_of(pc, header);
    if (size > largest) largest = size;
    if (size >= paragraphs) chosen = header;
    // The first fit ends the walk, so largest covers the whole arena only when nothing fits.
    return chosen == 0;
  });
  if (e != DosError::None) return e;
  if (!chosen) return DosError::NotEnoughMemory;
  split(pc, chosen, paragraphs);
  mem_write16(pc, chosen, mcb::kOwner, owner);
  seg = static_cast<uint16_t>(chosen + 1);
  return DosError::None;
}

DosError dos_free(Pc& pc, uint16_t seg) {
  uint16_t header = 0;
  DosError e = find_block(pc, seg, header);
  if (e != DosError::None) return e;
  mem_write16(pc, header, mcb::kOwner, kOwnerFree);
  return DosError::None;
}

DosError dos_resize(Pc& pc, uint16_t seg, uint16_t paragraphs, uint16_t& largest) {
  largest = 0;
  uint16_t header = 0;
  DosError e = find_block(pc, seg, header);
  if (e != DosError::None) return e;
  uint16_t size = size_of(pc, header);
  if (paragraphs <= size) {
    split(pc, header, paragraphs);
    return DosError::None;
  }
  // Growing: the block and the free blocks after it, joined, are what it can reach.
  uint16_t next = next_header(pc, header);
  // A next of 0 means this is the last block, with nothing to grow into.
  bool free_after = next && is_header(pc, next) && owner_of(pc, next) == kOwnerFree;
  if (free_after) join_free(pc, next);
  // Growing over the free block also gains its header: 10h followed by a free 20h reaches 31h.
  uint32_t reach = size + (free_after ? 1u + size_of(pc, next) : 0u);
  if (paragraphs > reach) {
    largest = static_cast<uint16_t>(reach > 0xFFFF ? 0xFFFF : reach);
    return DosError::NotEnoughMemory;
  }
  // Only reached with a free block after this one, as otherwise reach equals size and the request
  // has failed. Read after the join, which may have made that block the last.
  uint8_t last_sig = signature(pc, next);
  if (reach == paragraphs) {
    mem_write8(pc, header, mcb::kSignature, last_sig);
  } else {
    uint16_t rest = static_cast<uint16_t>(header + 1 + paragraphs);
    // With a reach of 31h and 20h wanted, the free rest has 10h paragraphs after its header.
    write_header(pc, rest, last_sig, kOwnerFree, static_cast<uint16_t>(reach - paragraphs - 1));
    mem_write8(pc, header, mcb::kSignature, mcb::kMiddle);
  }
  mem_write16(pc, header, mcb::kSize, paragraphs);
  return DosError::None;
}

DosError dos_largest_free(Pc& pc, uint16_t& largest) {
  largest = 0;
  return walk(pc, [&](uint16_t header) {
    if (owner_of(pc, header) == kOwnerFree) {
      join_free(pc, header);
      if (size_of(pc, header) > largest) largest = size_of(pc, header);
    }
    return true;
  });
}

void dos_free_owned(Pc& pc, uint16_t owner) {
  walk(pc, [&](uint16_t header) {
    if (owner_of(pc, header) == owner) mem_write16(pc, header, mcb::kOwner, kOwnerFree);
    return true;
  });
}

void dos_set_block_name(Pc& pc, uint16_t seg, const char* name) {
  uint16_t header = static_cast<uint16_t>(seg - 1);
  for (uint16_t i = 0; i < 8; ++i) {
    // The pointer stays on the terminator, so a short name is padded with zeros.
    uint8_t ch = *name ? static_cast<uint8_t>(*name++) : 0;
    mem_write8(pc, header, static_cast<uint16_t>(mcb::kName + i), ch);
  }
}

// Reads the header directly without searching the chain, so seg must be the start of a block.
uint16_t dos_block_size(const Pc& pc, uint16_t seg) { return size_of(pc, static_cast<uint16_t>(seg - 1)); }

void dos_int21_memory(Pc& pc, Regs& r, uint16_t owner) {
  DosError e = DosError::None;
  switch (r.ah()) {
    case 0x48: {  // allocate BX paragraphs: AX = the block's segment
      uint16_t seg = 0, largest = 0;
      e = dos_allocate(pc, r.bx, owner, seg, largest);
      if (e == DosError::None) r.ax = seg;
      if (e == DosError::NotEnoughMemory) r.bx = largest;
      break;
    }
    case 0x49:  // free the block at ES
      e = dos_free(pc, r.es);
      break;
    case 0x4A: {  // resize the block at ES to BX paragraphs
      uint16_t largest = 0;
      e = dos_resize(pc, r.es, r.bx, largest);
      if (e == DosError::NotEnoughMemory) r.bx = largest;
      break;
    }
    default:
      return;
  }
  // AX is replaced only on failure or by a successful 48h; 49h and 4Ah otherwise leave it as it
  // was.
  if (e != DosError::None) r.ax = static_cast<uint16_t>(e);
  r.set_carry(e != DosError::None);
}
