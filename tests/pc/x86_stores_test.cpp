// Which real-mode code the processor core may take for code that writes no memory: every
// instruction that can store, or that it does not know, makes the answer "may store".
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "x86_stores.h"

namespace {

struct Code {
  const char* name;
  std::vector<uint8_t> bytes;
  bool cannot_store;
};

void PrintTo(const Code& c, std::ostream* os) { *os << c.name; }

class CodeCannotStoreTest : public ::testing::TestWithParam<Code> {};

TEST_P(CodeCannotStoreTest, ReadsTheInstructions) {
  const Code& c = GetParam();
  EXPECT_EQ(code_cannot_store(c.bytes.data(), c.bytes.size()), c.cannot_store);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeCannotStoreTest,
    ::testing::Values(
        // A wait on a flag and the BIOS tick, as the DOS build's compiler writes it:
        // mov cl,[flag]; test cl,cl; je; mov fs,dx; mov cl,fs:[edi]; sub ecx,eax; cmp cl,36h;
        // ja near; pause; jmp short
        Code{"FlagAndTickWait",
             {0x8A, 0x0E, 0x5A, 0x98, 0x84, 0xC9, 0x74, 0x14, 0x8E, 0xE2, 0x64, 0x67, 0x8A, 0x0F, 0x66, 0x29, 0xC1,
              0x80, 0xF9, 0x36, 0x0F, 0x87, 0x36, 0x14, 0xF3, 0x90, 0xEB, 0xE4},
             true},
        // mov ax,es:[6Ch]; cmp ax,bx; jne $-7
        Code{"TickPoll", {0x26, 0xA1, 0x6C, 0x00, 0x39, 0xD8, 0x75, 0xF9}, true},
        Code{"CompareMemoryWithImmediate", {0x80, 0x3E, 0x1D, 0x01, 0x03, 0x72, 0xF9}, true},  // cmp byte [11Dh],3; jb
        Code{"AddToMemory", {0x80, 0x06, 0x1D, 0x01, 0x03}, false},                       // add byte [11Dh],3
        Code{"AddToRegister", {0x80, 0xC1, 0x03}, true},                                  // add cl,3
        Code{"MoveIntoMemory", {0x88, 0x07}, false},                                      // mov [bx],al
        Code{"MoveBetweenRegisters", {0x89, 0xD8}, true},                                 // mov ax,bx
        Code{"MoveAccumulatorToOffset", {0xA2, 0x00, 0x01}, false},                       // mov [100h],al
        Code{"IncrementMemory", {0xFE, 0x06, 0x00, 0x01}, false},                         // inc byte [100h]
        Code{"NegateMemory", {0xF7, 0x1F}, false},                                        // neg word [bx]
        Code{"TestMemory", {0xF6, 0x06, 0x00, 0x01, 0x80}, true},                         // test byte [100h],80h
        Code{"Divide", {0xF6, 0xF1}, false},                                              // div cl: may fault
        Code{"Push", {0x50}, false},
        Code{"NearCall", {0xE8, 0x00, 0x00}, false},
        Code{"IndirectCall", {0xFF, 0xD0}, false},                                        // call ax
        Code{"IndirectJump", {0xFF, 0x26, 0x00, 0x01}, true},                             // jmp [100h]
        Code{"StoreString", {0xAA}, false},                                               // stosb
        Code{"RepeatedString", {0xF3, 0xA4}, false},                                      // rep movsb
        Code{"PortRead", {0xEC}, false},                                                  // in al,dx
        Code{"SoftwareInterrupt", {0xCD, 0x21}, false},
        Code{"X87Store", {0xDD, 0x1E, 0x00, 0x01}, false},                                // fstp qword [100h]
        Code{"SetByteIntoMemory", {0x0F, 0x94, 0x06, 0x00, 0x01}, false},                 // sete [100h]
        Code{"LoadCodeSegment", {0x8E, 0xC8}, false},                                     // mov cs,ax
        // 32-bit addressing: cmp dword [ebx+esi*4+12345678h],0 with a SIB byte and a disp32
        Code{"ScaledIndexCompare", {0x66, 0x67, 0x83, 0xBC, 0xB3, 0x78, 0x56, 0x34, 0x12, 0x00}, true},
        Code{"ScaledIndexStore", {0x67, 0x89, 0x04, 0xB3}, false},                        // mov [ebx+esi*4],ax
        Code{"OperandSizeImmediate", {0x66, 0x3D, 0x01, 0x00, 0x00, 0x00}, true},         // cmp eax,1
        Code{"CutOffAtTheEnd", {0x3D, 0x01}, false},                                      // cmp ax, then one byte
        Code{"LockPrefix", {0xF0, 0x83, 0x3E, 0x00, 0x01, 0x00}, false}));

}  // namespace
