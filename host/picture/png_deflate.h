// The compression formats a PNG picture and a gzipped console font are made of: DEFLATE
// (RFC 1951) decoded in full, and written as stored blocks or with the fixed Huffman codes; the
// zlib wrapper (RFC 1950) with its Adler-32, the gzip wrapper (RFC 1952) with its CRC-32.
// Pure functions over bytes: bad or hostile input is an error message, never a crash, and the
// decoded size is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 32-bit fields: read at a byte offset that the caller has checked lies within `s`, and
// appended. gzip and PSF store them little-endian, zlib and PNG big-endian.
uint32_t read_le32(std::string_view s, size_t at);
uint32_t read_be32(std::string_view s, size_t at);
void put_be32(std::string& out, uint32_t v);

// CRC-32 as PNG and gzip use it (polynomial EDB88320h, reflected), continued from `crc`.
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n);
inline uint32_t crc32_of(std::string_view s) {
  return crc32_update(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
// Adler-32 as zlib uses it, continued from `adler` (1 to start).
uint32_t adler32_update(uint32_t adler, const uint8_t* bytes, size_t n);

// Decoded data larger than this is refused (a font is a few kilobytes, a picture under a
// megabyte): a small hostile input cannot make the decoder eat the memory.
constexpr size_t kMaxInflatedBytes = 64u << 20;

// Decodes one raw DEFLATE stream from the start of `in`; `used` is set to the bytes it took.
bool inflate_raw(std::string_view in, std::vector<uint8_t>& out, size_t& used, std::string& error);
// A zlib stream: header, DEFLATE data, Adler-32 of the data.
bool zlib_decompress(std::string_view in, std::vector<uint8_t>& out, std::string& error);
// A gzip file's first member: header (with its optional fields), DEFLATE data, CRC-32 and size.
bool gunzip(std::string_view in, std::vector<uint8_t>& out, std::string& error);
inline bool is_gzip(std::string_view in) {
  return in.size() >= 2 && static_cast<uint8_t>(in[0]) == 0x1F && static_cast<uint8_t>(in[1]) == 0x8B;
}

// A zlib stream of the data: LZ77 matches coded with the fixed Huffman codes, which is simple
// and makes a text screen's picture small.
std::string zlib_compress(const uint8_t* data, size_t n);
