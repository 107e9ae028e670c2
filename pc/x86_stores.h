// Whether a run of real-mode x86 code can write memory, read off its instructions. The processor
// core uses it on the loops a program waits in: a pass through code that cannot store leaves
// memory as it was, with nothing to compare.
//
// Provides: code_cannot_store.
// Needs: nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// True when code[0, size) is whole instructions, each of them one that writes no memory and
// touches no port, no stack, no x87 and no interrupt: moves into registers, compares and tests,
// arithmetic on registers, reads of memory, jumps. Anything else, an instruction it does not
// know, or one cut off at the end, makes the answer false: false only means "may store".
bool code_cannot_store(const uint8_t* code, size_t size);
