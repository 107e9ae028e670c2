#include "dos_process.h"

#include <cstring>

#include "dos_exe.h"
#include "dos_memory.h"
#include "machine.h"

namespace {

constexpr uint16_t kComEntry = 0x100;
// DOS keeps at least this much of a resident program, whatever DX asks for.
constexpr uint16_t kResidentMinimum = 6;
constexpr size_t kTailMax = 126;  // the length byte, up to 126 characters and the CR fit 80h-FFh
constexpr size_t kPathMax = 67;   // a DOS path: drive, colon, 64 characters of directories and name
constexpr uint8_t kStandardHandles[] = {0x01, 0x01, 0x01, 0x00, 0x02};  // CON CON CON AUX PRN

// What every environment holds before the program's path: the shell and the search path.
const char* const kEnvironmentStrings[] = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};

// The loader finds a block header without its signature: memory that DOS does not know how to
// walk any more, not a lack of it.
constexpr const char* kArenaTrashed =
    "DOS's chain of memory blocks is broken (a program before it wrote over a block's header)";

uint16_t paragraphs_for(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

uint32_t environment_bytes(const std::string& path) {
  uint32_t n = 0;
  for (const char* s : kEnvironmentStrings) n += static_cast<uint32_t>(std::strlen(s)) + 1;
  return n + 1 + 2 + static_cast<uint32_t>(path.size()) + 1;
}

void write_environment(Pc& pc, uint16_t seg, const std::string& path) {
  uint16_t off = 0;
  for (const char* s : kEnvironmentStrings) {
    for (const char* c = s; *c; ++c) mem_write8(pc, seg, off++, static_cast<uint8_t>(*c));
    mem_write8(pc, seg, off++, 0);
  }
  mem_write8(pc, seg, off++, 0);
  mem_write16(pc, seg, off, 1);
  off = static_cast<uint16_t>(off + 2);
  for (char c : path) mem_write8(pc, seg, off++, static_cast<uint8_t>(c));
  mem_write8(pc, seg, off, 0);
}

void write_vector(Pc& pc, uint16_t seg, uint16_t off, FarAddr v) {
  mem_write16(pc, seg, off, v.off);
  mem_write16(pc, seg, static_cast<uint16_t>(off + 2), v.seg);
}

FarAddr read_vector(const Pc& pc, uint16_t seg, uint16_t off) {
  return FarAddr{mem_read16(pc, seg, static_cast<uint16_t>(off + 2)), mem_read16(pc, seg, off)};
}

// A blank FCB: default drive, a name of spaces.
void write_blank_fcb(Pc& pc, uint16_t seg, uint16_t off) {
  mem_write8(pc, seg, off, 0);
  for (uint16_t i = 1; i <= 11; ++i) mem_write8(pc, seg, static_cast<uint16_t>(off + i), ' ');
}

void write_psp(Pc& pc, uint16_t seg, uint16_t top, uint16_t parent, uint16_t environment, const std::string& tail) {
  std::memset(mem_ptr(pc, seg, 0), 0, psp::kBytes);
  mem_write8(pc, seg, psp::kIntTwenty, 0xCD);
  mem_write8(pc, seg, psp::kIntTwenty + 1, 0x20);
  mem_write16(pc, seg, psp::kTopOfMemory, top);
  write_vector(pc, seg, psp::kTerminateVector, machine_vector(pc, 0x22));
  write_vector(pc, seg, psp::kCtrlCVector, machine_vector(pc, 0x23));
  write_vector(pc, seg, psp::kCriticalVector, machine_vector(pc, 0x24));
  mem_write16(pc, seg, psp::kParent, parent);
  for (uint16_t i = 0; i < kHandleTableSize; ++i)
    mem_write8(pc, seg, static_cast<uint16_t>(psp::kHandleTable + i),
               i < sizeof kStandardHandles ? kStandardHandles[i] : kHandleClosed);
  mem_write16(pc, seg, psp::kEnvironment, environment);
  mem_write16(pc, seg, psp::kHandleCount, kHandleTableSize);
  write_vector(pc, seg, psp::kHandleTablePtr, FarAddr{seg, psp::kHandleTable});
  mem_write8(pc, seg, psp::kDosCall, 0xCD);  // INT 21h; RETF
  mem_write8(pc, seg, psp::kDosCall + 1, 0x21);
  mem_write8(pc, seg, psp::kDosCall + 2, 0xCB);
  write_blank_fcb(pc, seg, psp::kFcb1);
  write_blank_fcb(pc, seg, psp::kFcb2);
  // The tail as the shell passes it: the blank that parted it from the name, then the words.
  size_t length = tail.size() < kTailMax ? tail.size() : kTailMax;
  if (length == kTailMax) --length;  // room for the leading blank
  mem_write8(pc, seg, psp::kTail, static_cast<uint8_t>(length + (length ? 1 : 0)));
  uint16_t off = psp::kTail + 1;
  if (length) mem_write8(pc, seg, off++, ' ');
  for (size_t i = 0; i < length; ++i) mem_write8(pc, seg, off++, static_cast<uint8_t>(tail[i]));
  mem_write8(pc, seg, off, 0x0D);
}

// The file name without its folders and extension, for the block's owner name.
std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 8) name.resize(8);
  return name;
}

// The paragraphs an image needs at the least beyond its PSP, and at the most.
struct Need {
  uint32_t image_paragraphs = 0;
  uint32_t min = 0;
  uint32_t max = 0;
};

Need need_of(const std::vector<uint8_t>& image, const MzLayout* exe) {
  Need n;
  if (exe) {
    n.image_paragraphs = paragraphs_for(exe->image_bytes);
    n.min = n.image_paragraphs + exe->min_paragraphs;
    n.max = n.image_paragraphs + exe->max_paragraphs;
  } else {
    // A .COM: its image and the stack word at the top of its memory.
    n.image_paragraphs = paragraphs_for(static_cast<uint32_t>(image.size()));
    n.min = paragraphs_for(static_cast<uint32_t>(image.size()) + 2);
    n.max = 0xFFFF;  // all there is
  }
  return n;
}

// The most a program can have on a freshly booted PC: the free memory above the shell less the
// headers of two blocks and the largest environment.
uint32_t boot_room() {
  uint32_t free = kArenaEndSegment - kArenaFirstSegment - 1 - psp::kParagraphs - 1;
  return free - 1 - paragraphs_for(environment_bytes(std::string(kPathMax, 'X'))) - 1 - psp::kParagraphs;
}

std::string memory_problem(uint32_t needed, uint32_t room) {
  return "it needs " + std::to_string(needed * 16) + " bytes of memory and " + std::to_string(room * 16) +
         " are free";
}

}  // namespace

void dos_process_boot(Pc& pc) {
  dos_memory_init(pc, kArenaFirstSegment, kArenaEndSegment);
  uint16_t shell = 0, largest = 0;
  dos_allocate(pc, psp::kParagraphs, kOwnerDos, shell, largest);
  mem_write16(pc, static_cast<uint16_t>(shell - 1), mcb::kOwner, shell);
  dos_set_block_name(pc, shell, "COMMAND");
  write_psp(pc, shell, kArenaEndSegment, shell, 0, "");
  pc.dos.shell_psp = shell;
  pc.dos.current_psp = shell;
}

std::string dos_program_problem(const std::vector<uint8_t>& image) {
  if (image.empty()) return "the file is empty";
  MzLayout layout;
  const bool exe = mz_is_exe(image);
  if (exe) {
    std::string problem = mz_parse(image, layout);
    if (!problem.empty()) return problem;
  } else if (image.size() > kComMaxBytes) {
    return "the file is " + std::to_string(image.size()) + " bytes, more than a .COM can be (" +
           std::to_string(kComMaxBytes) + ")";
  }
  Need n = need_of(image, exe ? &layout : nullptr);
  if (n.min > boot_room()) return "it is too large for memory: " + memory_problem(n.min, boot_room());
  return {};
}

std::string dos_load_program(Pc& pc, const DosProgram& program, const std::string& tail, ProgramStart& start) {
  std::string problem = dos_program_problem(program.image);
  if (!problem.empty()) return problem;
  MzLayout layout;
  const bool exe = mz_is_exe(program.image);
  if (exe) mz_parse(program.image, layout);
  const std::string path = program.path.size() > kPathMax ? program.path.substr(0, kPathMax) : program.path;

  const uint16_t parent = pc.dos.current_psp;
  uint16_t env = 0, largest = 0;
  DosError e = dos_allocate(pc, paragraphs_for(environment_bytes(path)), parent, env, largest);
  if (e == DosError::ArenaTrashed) return kArenaTrashed;
  if (e != DosError::None) return "not enough memory for its environment";
  uint16_t room = 0;
  if (dos_largest_free(pc, room) == DosError::ArenaTrashed) {
    dos_free(pc, env);
    return kArenaTrashed;
  }
  Need n = need_of(program.image, exe ? &layout : nullptr);
  uint32_t min = n.min + psp::kParagraphs;
  uint32_t want = n.max + psp::kParagraphs;
  if (min > room) {
    dos_free(pc, env);
    return "not enough memory: " + memory_problem(min, room);
  }
  uint16_t size = static_cast<uint16_t>(want < room ? want : room);
  uint16_t seg = 0;
  dos_allocate(pc, size, parent, seg, largest);

  // Both blocks belong to the new process.
  mem_write16(pc, static_cast<uint16_t>(env - 1), mcb::kOwner, seg);
  mem_write16(pc, static_cast<uint16_t>(seg - 1), mcb::kOwner, seg);
  std::string name = base_name(path);
  dos_set_block_name(pc, env, name.c_str());
  dos_set_block_name(pc, seg, name.c_str());
  write_environment(pc, env, path);
  const uint16_t top = static_cast<uint16_t>(seg + size);
  write_psp(pc, seg, top, parent, env, tail);

  start = {};
  start.psp = seg;
  const uint16_t body = static_cast<uint16_t>(seg + psp::kParagraphs);
  if (exe) {
    const uint8_t* bytes = program.image.data() + layout.image_offset;
    std::memcpy(mem_ptr(pc, body, 0), bytes, layout.image_bytes);
    for (uint32_t at : layout.relocations) {
      uint32_t lin = linear(body, 0) + at;
      uint16_t word = static_cast<uint16_t>(pc.mem[lin] | (pc.mem[lin + 1] << 8));
      word = static_cast<uint16_t>(word + body);
      pc.mem[lin] = static_cast<uint8_t>(word);
      pc.mem[lin + 1] = static_cast<uint8_t>(word >> 8);
    }
    start.cs = static_cast<uint16_t>(body + layout.cs);
    start.ip = layout.ip;
    start.ss = static_cast<uint16_t>(body + layout.ss);
    start.sp = layout.sp;
  } else {
    // The program's 64 KB (or all it has) start clean, as a freshly loaded .COM finds them.
    uint32_t bytes = size >= 0x1000 ? 0x10000 : size * 16u;
    std::memset(mem_ptr(pc, seg, psp::kBytes), 0, bytes - psp::kBytes);
    std::memcpy(mem_ptr(pc, seg, kComEntry), program.image.data(), program.image.size());
    start.cs = start.ss = seg;
    start.ip = kComEntry;
    start.sp = static_cast<uint16_t>(bytes - 2);
    mem_write16(pc, seg, start.sp, 0);  // the word a RET takes to PSP:0000
  }
  pc.dos.current_psp = seg;
  return {};
}

void dos_end_process(Pc& pc, uint8_t code, ExitType type, uint16_t keep_paragraphs) {
  const uint16_t seg = pc.dos.current_psp;
  if (seg != pc.dos.shell_psp && seg != 0) {
    machine_set_vector(pc, 0x22, read_vector(pc, seg, psp::kTerminateVector));
    machine_set_vector(pc, 0x23, read_vector(pc, seg, psp::kCtrlCVector));
    machine_set_vector(pc, 0x24, read_vector(pc, seg, psp::kCriticalVector));
    if (type == ExitType::Resident) {
      uint16_t keep = keep_paragraphs < kResidentMinimum ? kResidentMinimum : keep_paragraphs;
      uint16_t largest = 0;
      // More than the block holds: the block stays as it is.
      dos_resize(pc, seg, keep, largest);
    } else {
      dos_free_owned(pc, seg);
    }
    pc.dos.current_psp = mem_read16(pc, seg, psp::kParent);
  }
  pc.dos.return_code = code;
  pc.dos.exit_type = static_cast<uint8_t>(type);
  throw ProgramExit{code};
}

uint16_t dos_current_psp(const Pc& pc) { return pc.dos.current_psp; }

void dos_int21_process(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00:  // end, as INT 20h does: return code 0, whatever AL holds
      dos_end_process(pc, 0, ExitType::Normal);
    case 0x31:  // stay resident with DX paragraphs from the PSP, return code AL
      dos_end_process(pc, r.al(), ExitType::Resident, r.dx);
    case 0x4C:  // end with return code AL
      dos_end_process(pc, r.al(), ExitType::Normal);
    case 0x4D:  // the last program's return code and how it ended; read once
      r.set_al(pc.dos.return_code);
      r.set_ah(pc.dos.exit_type);
      pc.dos.return_code = 0;
      pc.dos.exit_type = 0;
      r.set_carry(false);
      break;
    case 0x51:  // current PSP in BX
    case 0x62:
      r.bx = pc.dos.current_psp;
      break;
    default:
      break;
  }
}
