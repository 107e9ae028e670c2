#include "x86_stores.h"

namespace {

// The instruction under the cursor, as far as it matters here: where it ends, and whether it
// may store.
class Decoder {
 public:
  Decoder(const uint8_t* code, size_t size) : code_(code), size_(size) {}

  bool at_end() const { return at_ == size_; }

  // Decodes one instruction; false when it may write memory (or is not known, or is cut off).
  bool next_cannot_store() {
    wide_data_ = false;
    wide_address_ = false;
    uint8_t op = 0;
    for (;;) {  // prefixes
      if (!byte(op)) return false;
      if (op == 0x66) {
        wide_data_ = true;
      } else if (op == 0x67) {
        wide_address_ = true;
      } else if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64 || op == 0x65) {
        // a segment: the access that follows reads through it
      } else if (op == 0xF3) {
        uint8_t after = 0;
        return byte(after) && after == 0x90;  // PAUSE; a repeated string instruction may store
      } else {
        break;
      }
    }
    if (op == 0x0F) return two_byte();
    if (op < 0x40) return arithmetic(op);
    if (op < 0x50) return true;                       // INC, DEC of a register
    if (op >= 0x70 && op <= 0x7F) return skip(1);     // Jcc short
    if (op >= 0x90 && op <= 0x99) return true;        // XCHG with AX, NOP, CBW, CWD
    if (op >= 0xB0 && op <= 0xB7) return skip(1);     // MOV r8, imm8
    if (op >= 0xB8 && op <= 0xBF) return skip(data_bytes());
    if (op >= 0xE0 && op <= 0xE3) return skip(1);     // LOOPcc, JCXZ
    switch (op) {
      case 0x80:
      case 0x82: return group1(1);
      case 0x81: return group1(data_bytes());
      case 0x83: return group1(1);
      case 0x84:
      case 0x85:  // TEST r/m, r
      case 0x8A:
      case 0x8B: return operand(kReads);  // MOV r, r/m
      case 0x86:
      case 0x87:  // XCHG r/m, r
      case 0x88:
      case 0x89:  // MOV r/m, r
      case 0x8C: return operand(kRegisterOnly);  // MOV r/m, sreg
      case 0x8D: return operand(kMemoryOnly);    // LEA: computes the address, reaches nothing
      case 0x8E: {                               // MOV sreg, r/m (not CS)
        uint8_t modrm = 0;
        return peek(modrm) && reg_of(modrm) != 1 && operand(kReads);
      }
      case 0xA0:
      case 0xA1: return skip(wide_address_ ? 4 : 2);  // MOV AL/AX, [offset]
      case 0xA8: return skip(1);                      // TEST AL, imm8
      case 0xA9: return skip(data_bytes());
      case 0xC0:
      case 0xC1: return operand(kRegisterOnly) && skip(1);  // shifts by imm8
      case 0xD0:
      case 0xD1:
      case 0xD2:
      case 0xD3: return operand(kRegisterOnly);  // shifts by 1, by CL
      case 0xE9: return skip(data_bytes());       // JMP near
      case 0xEB: return skip(1);                  // JMP short
      case 0xF5:
      case 0xF8:
      case 0xF9:
      case 0xFC:
      case 0xFD: return true;  // CMC, CLC, STC, CLD, STD
      case 0xF6: return group3(1);
      case 0xF7: return group3(data_bytes());
      case 0xFE: return group45(false);
      case 0xFF: return group45(true);
      default: return false;
    }
  }

 private:
  enum Access { kReads, kRegisterOnly, kMemoryOnly };

  static int mod_of(uint8_t modrm) { return modrm >> 6; }
  static int reg_of(uint8_t modrm) { return (modrm >> 3) & 7; }

  bool byte(uint8_t& out) {
    if (at_ >= size_) return false;
    out = code_[at_++];
    return true;
  }
  bool peek(uint8_t& out) const {
    if (at_ >= size_) return false;
    out = code_[at_];
    return true;
  }
  bool skip(size_t n) {
    if (size_ - at_ < n) return false;
    at_ += n;
    return true;
  }
  size_t data_bytes() const { return wide_data_ ? 4 : 2; }

  // The ModR/M byte and what follows it (SIB, displacement); `access` says which operand forms
  // are store-free for the instruction.
  bool operand(Access access) {
    uint8_t modrm = 0;
    if (!byte(modrm)) return false;
    const int mod = mod_of(modrm);
    const int rm = modrm & 7;
    if (mod == 3) return access != kMemoryOnly;
    if (access == kRegisterOnly) return false;
    if (!wide_address_) {
      if (mod == 0) return rm == 6 ? skip(2) : true;
      return skip(mod == 1 ? 1 : 2);
    }
    if (rm == 4) {  // a SIB byte
      uint8_t sib = 0;
      if (!byte(sib)) return false;
      if (mod == 0 && (sib & 7) == 5) return skip(4);
    } else if (mod == 0 && rm == 5) {
      return skip(4);
    }
    if (mod == 0) return true;
    return skip(mod == 1 ? 1 : 4);
  }

  // 00h-3Fh: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in their six forms. The forms with r/m as the
  // destination store unless r/m is a register; CMP never does. The rest of the row (segment
  // pushes and pops, prefixes, decimal adjusts) is not taken.
  bool arithmetic(uint8_t op) {
    const bool compare = (op & 0xF8) == 0x38;
    switch (op & 7) {
      case 0:
      case 1: return operand(compare ? kReads : kRegisterOnly);
      case 2:
      case 3: return operand(kReads);
      case 4: return skip(1);
      case 5: return skip(data_bytes());
      default: return false;
    }
  }

  // 80h-83h: the arithmetic on r/m with an immediate; CMP (/7) only reads.
  bool group1(size_t immediate) {
    uint8_t modrm = 0;
    if (!peek(modrm)) return false;
    return operand(reg_of(modrm) == 7 ? kReads : kRegisterOnly) && skip(immediate);
  }

  // F6h/F7h: TEST r/m, imm (/0, /1) and MUL, IMUL (/4, /5) read; NOT, NEG (/2, /3) store into a
  // memory operand; DIV and IDIV (/6, /7) can raise an exception.
  bool group3(size_t immediate) {
    uint8_t modrm = 0;
    if (!peek(modrm)) return false;
    switch (reg_of(modrm)) {
      case 0:
      case 1: return operand(kReads) && skip(immediate);
      case 2:
      case 3: return operand(kRegisterOnly);
      case 4:
      case 5: return operand(kReads);
      default: return false;
    }
  }

  // FEh/FFh: INC, DEC (/0, /1) of a register; FFh /4, a near jump through r/m. Calls and pushes
  // store on the stack.
  bool group45(bool word) {
    uint8_t modrm = 0;
    if (!peek(modrm)) return false;
    switch (reg_of(modrm)) {
      case 0:
      case 1: return operand(kRegisterOnly);
      case 4: return word && operand(kReads);
      default: return false;
    }
  }

  bool two_byte() {
    uint8_t op = 0;
    if (!byte(op)) return false;
    if (op >= 0x80 && op <= 0x8F) return skip(data_bytes());     // Jcc near
    if (op >= 0x90 && op <= 0x9F) return operand(kRegisterOnly);  // SETcc
    switch (op) {
      case 0xAF:                              // IMUL r, r/m
      case 0xB6:
      case 0xB7:                              // MOVZX
      case 0xBE:
      case 0xBF: return operand(kReads);      // MOVSX
      default: return false;
    }
  }

  const uint8_t* code_;
  size_t size_;
  size_t at_ = 0;
  bool wide_data_ = false;
  bool wide_address_ = false;
};

}  // namespace

bool code_cannot_store(const uint8_t* code, size_t size) {
  Decoder d(code, size);
  while (!d.at_end())
    if (!d.next_cannot_store()) return false;
  return true;
}
