/*
 * Turns the bytes of a PSF console font into a BitmapFont and answers glyph and pixel lookups in
 * it. Loading reads the file, inflates it if gzipped, picks the version by its magic and fills a
 * local font that replaces the caller's only on success. Both version parsers check the header,
 * copy the bitmaps through set_glyphs and only then read the Unicode table, since the table begins
 * where the bitmaps end.
 */
#include "png_font.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "compression.h"

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint8_t kPsf1ModeHasSequences = 0x04;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1SequenceStart = 0xFFFE;

constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasTable = 0x01;
// FFh and FEh never occur in UTF-8, so these markers cannot be mistaken for part of a code point.
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2SequenceStart = 0xFE;
constexpr size_t kPsf2HeaderBytes = 32;

// Larger than any console font: a corrupt header must not ask for gigabytes.
constexpr uint32_t kMaxGlyphs = 65536;
// In pixels, for width and height alike; a glyph is thus at most 8 x 64 = 512 bytes.
constexpr uint32_t kMaxGlyphSide = 64;

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr size_t kMaxFontFileBytes = 16u << 20;

// PSF 2 stores its header fields little-endian; `at` + 4 lies within `s` (checked by the caller).
uint32_t read_le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte and shifts it up: 20h 01h 00h 00h gives 120h = 288. The casts keep
  // bytes from 80h up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

bool starts_with(std::string_view s, const uint8_t* magic, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), magic, n) == 0;
}

// emplace keeps an existing entry, so when two glyphs claim one code point the lower-numbered
// glyph wins.
void add_mapping(BitmapFont& font, uint32_t code_point, int glyph) { font.by_unicode.emplace(code_point, glyph); }

void read_psf1_table(std::string_view table, BitmapFont& font) {
  int glyph = 0;
  bool in_sequence = false;
  // Stopping at glyph_count keeps each mapped index within the bitmaps, whatever follows in the
  // table; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < table.size() && glyph < font.glyph_count; i += 2) {
    uint16_t u = static_cast<uint16_t>(static_cast<uint8_t>(table[i]) | static_cast<uint8_t>(table[i + 1]) << 8);
    if (u == kPsf1Separator) {
      ++glyph;
      // The separator also ends a sequence; without this reset the next glyph's single code points
      // would be dropped.
      in_sequence = false;
    } else if (u == kPsf1SequenceStart) {
      in_sequence = true;
    } else if (!in_sequence) {
      add_mapping(font, u, glyph);
    }
  }
}

void read_psf2_table(std::string_view table, BitmapFont& font) {
  int glyph = 0;
  bool in_sequence = false;
  for (size_t i = 0; i < table.size() && glyph < font.glyph_count;) {
    uint8_t b = static_cast<uint8_t>(table[i]);
    if (b == kPsf2Separator) {
      ++glyph;
      in_sequence = false;
      ++i;
      continue;
    }
    if (b == kPsf2SequenceStart) {
      in_sequence = true;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t len = decode_utf8(table.substr(i), cp);
    if (len == 0) {
      ++i;  // a stray byte: skipped
      continue;
    }
    // Code points inside a sequence are still decoded, so that the scan steps over them whole, but
    // they are not mapped.
    if (!in_sequence) add_mapping(font, cp, glyph);
    i += len;
  }
}

bool set_glyphs(std::string_view data, size_t offset, uint32_t count, uint32_t bytes_per_glyph, BitmapFont& font,
                std::string& error) {
  size_t size = static_cast<size_t>(count) * bytes_per_glyph;
  // Comparing by subtraction, after the offset is known to fit, avoids a sum of offset and size
  // that could wrap. The callers' limits keep the size itself small: at most 65536 x 512 bytes.
  if (data.size() < offset || data.size() - offset < size) {
    error = "the font file is cut short: its glyphs are missing";
    return false;
  }
  font.glyph_count = static_cast<int>(count);
  font.glyphs.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return true;
}

bool parse_psf1(std::string_view data, BitmapFont& font, std::string& error) {
  if (data.size() < 4) {
    error = "the font file is cut short";
    return false;
  }
  uint8_t mode = static_cast<uint8_t>(data[2]);
  uint32_t height = static_cast<uint8_t>(data[3]);
  if (height == 0 || height > kMaxGlyphSide) {
    error = "the font's glyph height is not usable";
    return false;
  }
  uint32_t count = (mode & kPsf1Mode512) ? 512 : 256;
  font.width = 8;
  font.height = static_cast<int>(height);
  font.row_bytes = 1;
  if (!set_glyphs(data, 4, count, height, font, error)) return false;
  // set_glyphs has proved that the data reaches this offset, so substr cannot throw; at worst the
  // table is empty. With 512 glyphs of 16 rows it starts at 4 + 8192 = 8196.
  if (mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) read_psf1_table(data.substr(4 + count * height), font);
  return true;
}

bool parse_psf2(std::string_view data, BitmapFont& font, std::string& error) {
  if (data.size() < kPsf2HeaderBytes) {
    error = "the font file is cut short";
    return false;
  }
  uint32_t header_size = read_le32(data, 8), flags = read_le32(data, 12), count = read_le32(data, 16);
  uint32_t bytes_per_glyph = read_le32(data, 20), height = read_le32(data, 24), width = read_le32(data, 28);
  uint32_t row_bytes = (width + 7) / 8;
  // The size in the header must agree with the one computed here: a width of 9 takes 2 bytes a
  // row, so 16 rows need 32. pixel() computes its offsets from these values and relies on that
  // match.
  if (count == 0 || count > kMaxGlyphs || width == 0 || width > kMaxGlyphSide || height == 0 ||
      height > kMaxGlyphSide || bytes_per_glyph != row_bytes * height || header_size < kPsf2HeaderBytes) {
    error = "the font's header describes no usable glyphs";
    return false;
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  font.row_bytes = static_cast<int>(row_bytes);
  // The glyphs start at the header size the file states, which may be more than 32 bytes.
  if (!set_glyphs(data, header_size, count, bytes_per_glyph, font, error)) return false;
  if (flags & kPsf2HasTable) read_psf2_table(data.substr(header_size + static_cast<size_t>(count) * bytes_per_glyph), font);
  return true;
}

}  // namespace

int BitmapFont::glyph_for(uint8_t code) const {
  // A table that yielded no mapping counts as no table. A PSF 2 font may have fewer than 256
  // glyphs, hence the bound.
  if (by_unicode.empty()) return code < glyph_count ? code : 0;
  for (uint32_t wanted : {static_cast<uint32_t>(cp437_to_unicode(code)), kReplacementCharacter, static_cast<uint32_t>('?')}) {
    auto it = by_unicode.find(wanted);
    if (it != by_unicode.end()) return it->second;
  }
  return 0;
}

bool BitmapFont::pixel(int glyph, int x, int y) const {
  // Coordinates outside the glyph read as unset pixels, so a caller may ask beyond the edges.
  if (glyph < 0 || glyph >= glyph_count || x < 0 || x >= width || y < 0 || y >= height) return false;
  // Glyph 65 of an 8 x 16 font at x 2, y 3: byte (65 x 16 + 3) x 1 + 0 = 1043, bit 7 - 2 = 5.
  size_t at = (static_cast<size_t>(glyph) * height + y) * row_bytes + x / 8;
  return (glyphs[at] >> (7 - x % 8)) & 1;
}

bool parse_psf_font(std::string_view bytes, BitmapFont& font, std::string& error) {
  // Declared out here because `data` may point into it until parsing ends; the parsed font holds
  // its own copies.
  std::vector<uint8_t> inflated;
  std::string_view data = bytes;
  if (is_gzip(bytes)) {
    if (!gunzip(bytes, inflated, error)) return false;
    data = std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size());
  }
  BitmapFont parsed;
  bool ok;
  if (starts_with(data, kPsf1Magic, sizeof kPsf1Magic)) {
    ok = parse_psf1(data, parsed, error);
  } else if (starts_with(data, kPsf2Magic, sizeof kPsf2Magic)) {
    ok = parse_psf2(data, parsed, error);
  } else {
    error = "not a PSF console font";
    return false;
  }
  if (ok) font = std::move(parsed);
  return ok;
}

bool load_psf_font(const std::string& path, BitmapFont& font, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    error = "cannot read the font " + path + ": " + std::strerror(errno);
    if (errno == ENOENT && path == kScreenFontPath) error += " (it comes with the Debian package console-data)";
    return false;
  }
  std::string bytes;
  char buf[65536];
  size_t n;
  // A font is small: anything far larger is not one, and is not read whole.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxFontFileBytes) bytes.append(buf, n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    error = "cannot read the font " + path;
    return false;
  }
  // The loop stops once the limit is passed, so a size above it means the file was not read to its
  // end.
  if (bytes.size() > kMaxFontFileBytes) {
    error = "the font " + path + ": too large to be a console font";
    return false;
  }
  if (!parse_psf_font(bytes, font, error)) {
    error = "the font " + path + ": " + error;
    return false;
  }
  return true;
}
