// The compression a PNG picture and a gzipped console font are made of, through zlib: a gzip
// file decoded whole, a zlib stream written, and the CRC-32 that PNG chunks carry. Bad or hostile
// input is an error message, never a crash, and the decoded size is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decoded data larger than this is refused (a font is a few kilobytes, a picture under a
// megabyte): a small hostile input cannot make the decoder eat the memory.
constexpr size_t kMaxInflatedBytes = 64u << 20;

inline bool is_gzip(std::string_view in) {
  return in.size() >= 2 && static_cast<uint8_t>(in[0]) == 0x1F && static_cast<uint8_t>(in[1]) == 0x8B;
}
// A gzip file's first member, decoded and checked against its CRC-32 and size. False and a
// message starting "bad compressed data" when it is not one, is cut short or decodes to more
// than kMaxInflatedBytes.
bool gunzip(std::string_view in, std::vector<uint8_t>& out, std::string& error);

// A zlib stream of the data, at zlib's best compression.
std::string zlib_compress(const uint8_t* data, size_t n);

// CRC-32 as PNG and gzip use it (polynomial EDB88320h, reflected).
uint32_t crc32_of(std::string_view s);
