// An x86 processor core under the board, for a real DOS executable: the program's own machine
// code runs on it in real mode, sharing the board's memory with the devices. The BIOS, DOS and
// driver routines stay C++ (machine_add_routine): guest code that reaches one of their addresses,
// by INT n or by a far call through a vector, stops the core, the routine runs on the guest's
// registers and returns as its IRET would. A routine that reaches guest code in turn (the
// driver's event handler, a hooked INT 23h or 4Ah, a hardware interrupt vector) runs the core
// again, nested, until the guest returns to a return address of ours.
//
// Time: every slice of instructions costs virtual time at the core's speed; between slices the
// board runs its due timers and delivers interrupts. Reading the CRT status outside the retrace,
// and a loop that comes back to where it was with nothing changed (a poll of the BIOS tick count
// or of a variable an interrupt routine sets), let time jump to the next timer, as the built-in
// program's runtime does; a counted delay loop (DEC reg; JNZ) runs a slice's passes at once.
//
// Needs: machine.h (memory, vectors, routines, ports, the clock), video.h (the status port),
// dos_process.h (the loader).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos_process.h"

struct Pc;

// The core could not go on: an invalid instruction, memory it cannot reach, a run with
// interrupts off that never ends. what() names CS:IP and the cause.
struct CpuFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Loads each program in turn as DOS's EXEC does (a .COM, or an .EXE by its MZ header) and runs
// it until it ends or stays resident, then the next above what stays; each but the last with its
// own command tail, the last with tail (the words after the program's name, joined by blanks),
// whose end ends the run. Returns
// only by exception: ProgramExit (INT 21h AH=4Ch or 31h, INT 20h, the default INT 23h) from the
// last program, PowerOff, or CpuFault (also for a program that cannot be run, or cannot be
// loaded in the memory the earlier ones left).
[[noreturn]] void cpu_run_programs(Pc& pc, const std::vector<DosProgram>& programs, const std::string& tail);

// Why an image cannot be run on a freshly booted PC (dos_program_problem); empty when it can.
std::string cpu_program_problem(const std::vector<uint8_t>& image);
