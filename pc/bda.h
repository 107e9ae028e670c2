// The BIOS data area at segment 0040h: every field the board's BIOS, DOS and driver use, named
// once. Offsets are from 0040:0000.
#pragma once

#include <cstdint>

constexpr uint16_t kBdaSegment = 0x0040;

namespace bda {
constexpr uint16_t kCom1Port = 0x00;            // word: I/O base of COM1 (3F8h)
constexpr uint16_t kEbdaSegment = 0x0E;         // word: segment of the extended BIOS data area
constexpr uint16_t kEquipment = 0x10;           // word: the equipment list (bits below)
constexpr uint16_t kMemoryKb = 0x13;            // word: conventional memory in KB
constexpr uint16_t kKbdFlags1 = 0x17;           // byte: shift states (bit 0 RShift, 1 LShift, 2 Ctrl, 3 Alt)
constexpr uint16_t kKbdFlags2 = 0x18;           // byte
constexpr uint16_t kKbdBufferHead = 0x1A;       // word: offset (from 0040h) of the next key to read
constexpr uint16_t kKbdBufferTail = 0x1C;       // word: offset of the next free slot
constexpr uint16_t kKbdBuffer = 0x1E;           // 16 words of ASCII + scan code
constexpr uint16_t kKbdBufferEnd = 0x3E;
constexpr uint16_t kVideoMode = 0x49;           // byte: current video mode
constexpr uint16_t kVideoColumns = 0x4A;        // word: columns on screen
constexpr uint16_t kVideoPageSize = 0x4C;       // word: bytes per page (1000h for 80x25)
constexpr uint16_t kVideoPageStart = 0x4E;      // word: offset of the active page
constexpr uint16_t kCursorPositions = 0x50;     // 8 words: low byte column, high byte row
constexpr uint16_t kCursorShape = 0x60;         // word: CH start line (with control bits), CL end line
constexpr uint16_t kActivePage = 0x62;          // byte
constexpr uint16_t kCrtcBase = 0x63;            // word: 3D4h colour, 3B4h mono
constexpr uint16_t kTickCount = 0x6C;           // dword: timer ticks since midnight
constexpr uint16_t kMidnightFlag = 0x70;        // byte: set when the tick count passed midnight
constexpr uint16_t kBreakFlag = 0x71;           // byte: bit 7 set by Ctrl-Break
constexpr uint16_t kKbdBufferStart = 0x80;      // word: buffer start offset (1Eh)
constexpr uint16_t kKbdBufferLimit = 0x82;      // word: buffer end offset (3Eh)
constexpr uint16_t kVideoRowsMinusOne = 0x84;   // byte: rows on screen minus one (24)
constexpr uint16_t kCharHeight = 0x85;          // word: scan lines per character (16)
constexpr uint16_t kVideoControl = 0x87;        // byte: bit 7 "memory not cleared" by the last mode set
constexpr uint16_t kKbdFlags3 = 0x96;           // byte: bit 1 E0h prefix seen, bit 4 enhanced keyboard
}  // namespace bda

namespace equipment {
constexpr uint16_t kDiskette = 0x0001;        // a diskette drive is installed
constexpr uint16_t kPointingDevice = 0x0004;  // a PS/2 pointing device is installed
constexpr uint16_t kVideoColor80 = 0x0020;    // bits 5-4 = 10b: colour adapter, 80 columns
constexpr uint16_t kVideoMono = 0x0030;       // bits 5-4 = 11b: monochrome adapter
constexpr uint16_t kOneSerialPort = 0x0200;   // bits 11-9: the number of serial ports
}  // namespace equipment

constexpr uint32_t kTicksPerDay = 0x1800B0;  // 1,573,040 ticks of 1193180/65536 Hz
