/*
 * Checks a DOS program's MZ header and turns it into the numbers needed to load it. mz_parse takes
 * the file as bytes and works in two stages: it first proves that the sizes agree with each other
 * and with the file, then fills the layout and walks the relocation table. A refusal comes back as
 * a phrase saying what is wrong, and an empty string means success.
 */
#include "dos_exe.h"

namespace {

constexpr uint32_t kPageBytes = 512;

// Little-endian, with no bounds check: the caller must know that off + 1 lies inside the file.
uint16_t word_at(const std::vector<uint8_t>& f, size_t off) {
  return static_cast<uint16_t>(f[off] | (f[off + 1] << 8));
}

std::string hex4(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

}  // namespace

bool mz_is_exe(const std::vector<uint8_t>& file) {
  return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

std::string mz_parse(const std::vector<uint8_t>& file, MzLayout& layout) {
  layout = {};
  if (!mz_is_exe(file)) return "it has no MZ header";
  if (file.size() < kMzHeaderBytes)
    return "its MZ header is cut short: " + std::to_string(file.size()) + " bytes of the " +
           std::to_string(kMzHeaderBytes) + " a header has";
  uint16_t last_page = word_at(file, 0x02), pages = word_at(file, 0x04), relocs = word_at(file, 0x06);
  uint16_t header_paragraphs = word_at(file, 0x08), table = word_at(file, 0x18);
  if (last_page >= kPageBytes)
    return "its header gives " + std::to_string(last_page) + " bytes in the last page (0 to 511 are accepted)";
  if (pages == 0) return "its header gives no pages";
  // A last_page of 0 means the final page is full. With 3 pages and last_page 100, 1536 - 412
  // gives 1124 bytes.
  uint32_t file_bytes = pages * kPageBytes - (last_page ? kPageBytes - last_page : 0);
  uint32_t header_bytes = header_paragraphs * 16u;
  if (header_bytes < kMzHeaderBytes)
    return "its header is " + std::to_string(header_paragraphs) + " paragraphs, less than the " +
           std::to_string(kMzHeaderBytes) + " bytes of the header itself";
  if (header_bytes > file_bytes)
    return "its header of " + std::to_string(header_bytes) + " bytes is longer than the " +
           std::to_string(file_bytes) + " bytes its pages give";
  // Bytes beyond file_bytes are accepted and stay out of the image.
  if (file.size() < file_bytes)
    return "the file is cut short: " + std::to_string(file.size()) + " bytes of the " + std::to_string(file_bytes) +
           " its header gives";
  // Keeps the table reads below inside the file, since header_bytes <= file_bytes <= file.size().
  if (static_cast<uint32_t>(table) + relocs * 4u > header_bytes)
    return "its relocation table (" + std::to_string(relocs) + " entries at " + std::to_string(table) +
           ") runs past the header's " + std::to_string(header_bytes) + " bytes";
  // From here a bad relocation still returns an error, leaving layout partly filled.
  layout.image_offset = header_bytes;
  layout.image_bytes = file_bytes - header_bytes;
  layout.min_paragraphs = word_at(file, 0x0A);
  layout.max_paragraphs = word_at(file, 0x0C);
  layout.ss = word_at(file, 0x0E);
  layout.sp = word_at(file, 0x10);
  layout.ip = word_at(file, 0x14);
  layout.cs = word_at(file, 0x16);
  for (uint32_t i = 0; i < relocs; ++i) {
    uint16_t off = word_at(file, table + 4 * i), seg = word_at(file, table + 4 * i + 2);
    // Relative to the load image, not the file: 0001:0004 gives 20, so the image needs at least 22
    // bytes to hold the whole word.
    uint32_t at = seg * 16u + off;
    if (at + 2 > layout.image_bytes)
      return "its relocation " + std::to_string(i + 1) + " at " + hex4(seg) + ":" + hex4(off) +
             " is outside the " + std::to_string(layout.image_bytes) + "-byte load image";
    layout.relocations.push_back(at);
  }
  return {};
}
