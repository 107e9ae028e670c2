// The MZ executable header, as DOS's loader reads it. A file is an .EXE when it starts with
// 'MZ' (or 'ZM'), whatever its name; otherwise it is a .COM image.
//   00h 'MZ'  02h bytes in the last 512-byte page (0: all 512)  04h pages in the file
//   06h relocations  08h header size in paragraphs  0Ah min and 0Ch max paragraphs needed
//   beyond the image  0Eh SS and 10h SP  12h checksum (not checked, as DOS does not)
//   14h IP and 16h CS  18h offset of the relocation table: CCCC:OOOO pairs, offset first
// The load image is the file's pages less the header; each relocation names a word of the
// image, at its segment:offset from the image's start, to which the load segment is added.
//
// Provides: the pure parse of a header with the checks that make a bad one a clear message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MzLayout {
  uint32_t image_offset = 0;  // where the load image begins in the file
  uint32_t image_bytes = 0;
  uint16_t min_paragraphs = 0;  // beyond the image
  uint16_t max_paragraphs = 0;
  uint16_t ss = 0, sp = 0, cs = 0, ip = 0;  // SS and CS relative to the load segment
  std::vector<uint32_t> relocations;        // offsets in the load image of the words to fix
};

constexpr size_t kMzHeaderBytes = 0x1C;

bool mz_is_exe(const std::vector<uint8_t>& file);
// The layout of an .EXE file; an empty string, or why the header cannot be loaded.
std::string mz_parse(const std::vector<uint8_t>& file, MzLayout& layout);
