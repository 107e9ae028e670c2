// DOS's processes: the program segment prefix (PSP), the environment, loading a .COM or an .EXE
// into memory as DOS's EXEC does, and the ways a program ends.
//
// The PSP, 256 bytes in front of the program (offsets in psp::):
//   00h INT 20h  02h the first segment beyond the program's memory  0Ah/0Eh/12h INT 22h/23h/24h
//   as they were at load, put back when the program ends  16h the parent's PSP  18h the handle
//   table (20 bytes)  2Ch the environment's segment  32h/34h the handle table's size and far
//   address  50h INT 21h, RETF  5Ch/6Ch the two FCBs (blank: no file names are parsed)  80h the
//   command tail, its length, the text and a CR.
// The environment: NAME=value strings each ending in 00h, a second 00h, then the word 0001h and
// the program's full path.
//
// A .COM gets the largest free block whole, CS=DS=ES=SS = its PSP, IP 0100h, SP at the top of
// the block (FFFEh when the block holds 64 KB) over a zero word, so a RET ends it through
// PSP:0000. An .EXE gets its image plus between its minimum and maximum of paragraphs, its
// relocations applied, CS:IP and SS:SP from the header relative to the image, DS=ES=PSP.
//
// The command shell is modelled as its PSP alone, the current PSP at the DOS prompt and the
// parent of every program; the built-in program runs under it, as a program without a PSP of its
// own. INT 21h 00h (end with return code 0, as INT 20h), 31h (stay resident: the PSP's block
// cut down to DX paragraphs, the rest of the process's memory kept), 4Ch (end, every block of
// the process freed), 4Dh (the return code of the last program: AL its code, AH 0 normal,
// 1 Ctrl-C, 3 resident; read once), 51h/62h (current PSP).
//
// Provides: dos_process_boot, dos_program_problem, dos_load_program, dos_end_process and the
// INT 21h functions above.
// Needs: dos_memory.h; the vectors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Pc;
struct Regs;

namespace psp {
constexpr uint16_t kIntTwenty = 0x00;
constexpr uint16_t kTopOfMemory = 0x02;
constexpr uint16_t kTerminateVector = 0x0A;  // INT 22h
constexpr uint16_t kCtrlCVector = 0x0E;      // INT 23h
constexpr uint16_t kCriticalVector = 0x12;   // INT 24h
constexpr uint16_t kParent = 0x16;
constexpr uint16_t kHandleTable = 0x18;
constexpr uint16_t kEnvironment = 0x2C;
constexpr uint16_t kHandleCount = 0x32;
constexpr uint16_t kHandleTablePtr = 0x34;
constexpr uint16_t kDosCall = 0x50;
constexpr uint16_t kFcb1 = 0x5C;
constexpr uint16_t kFcb2 = 0x6C;
constexpr uint16_t kTail = 0x80;
constexpr uint16_t kBytes = 0x100;
constexpr uint16_t kParagraphs = 0x10;
}  // namespace psp

constexpr uint8_t kHandleTableSize = 20;
// The largest .COM: its segment less the prefix and room for a stack.
constexpr size_t kComMaxBytes = 0xFF00 - 0x100;
constexpr uint8_t kHandleClosed = 0xFF;

// How the last program ended, AH of INT 21h AH=4Dh.
enum class ExitType : uint8_t { Normal = 0, CtrlC = 1, CriticalError = 2, Resident = 3 };

// A program file: its DOS path (C:\ZEMTEST.COM), which goes into its environment, its bytes,
// and the command tail it is run with when it is not the last of a batch.
struct DosProgram {
  DosProgram(std::string dos_path = {}, std::vector<uint8_t> bytes = {}, std::string command_tail = {})
      : path(std::move(dos_path)), image(std::move(bytes)), tail(std::move(command_tail)) {}
  std::string path;
  std::vector<uint8_t> image;
  std::string tail;
};

// The DOS path a program goes by when none is given.
constexpr const char* kDefaultProgramPath = "C:\\PROGRAM.COM";

// Where a loaded program starts.
struct ProgramStart {
  uint16_t psp = 0;
  uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
};

// The memory arena and the shell's PSP; INT 22h and INT 24h.
void dos_process_boot(Pc& pc);

// Why an image cannot be run on a freshly booted PC (an empty file, a .COM too large, a bad MZ
// header, more memory than the PC has); empty when it can.
std::string dos_program_problem(const std::vector<uint8_t>& image);

// Loads the program as DOS's EXEC does, its PSP the current one from then on. Returns why it
// cannot be loaded (not enough memory left, say), with nothing allocated; empty when loaded.
std::string dos_load_program(Pc& pc, const DosProgram& program, const std::string& tail, ProgramStart& start);

// The current program ends: its vectors put back, its memory freed (or, resident, its PSP's
// block cut to keep_paragraphs and the rest kept), its parent the current PSP again. Unwinds
// with ProgramExit{code}.
[[noreturn]] void dos_end_process(Pc& pc, uint8_t code, ExitType type, uint16_t keep_paragraphs = 0);

uint16_t dos_current_psp(const Pc& pc);

// INT 21h 00h, 31h, 4Ch, 4Dh, 51h, 62h.
void dos_int21_process(Pc& pc, Regs& r);
