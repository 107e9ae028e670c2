#include "compression.h"

#include <algorithm>
#include <new>
#include <zlib.h>

namespace {

// zlib counts the bytes of one call in an unsigned int: larger inputs go in pieces.
constexpr size_t kMaxPiece = 1u << 30;
constexpr size_t kOutputStep = 64u << 10;
// inflateInit2's window bits: the largest window, with the gzip wrapper (and only it).
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

std::string bad(const char* what) { return std::string("bad compressed data: ") + what; }

// Ends the stream whatever way the function leaves.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

bool gunzip(std::string_view in, std::vector<uint8_t>& out, std::string& error) {
  if (!is_gzip(in)) {
    error = bad("not a gzip file");
    return false;
  }
  InflateStream s;
  if (inflateInit2(&s.z, kGzipWindowBits) != Z_OK) {
    error = bad("the decoder cannot start (out of memory)");
    return false;
  }
  s.open = true;
  std::vector<uint8_t> decoded;
  size_t fed = 0;  // bytes of `in` handed to zlib
  for (;;) {
    if (s.z.avail_in == 0 && fed < in.size()) {
      size_t piece = std::min(in.size() - fed, kMaxPiece);
      s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
      s.z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    // The output grows a step at a time, one step beyond the bound at most, so that a small
    // stream that decodes to gigabytes is stopped when the bound is passed.
    size_t have = decoded.size();
    if (have > kMaxInflatedBytes) {
      error = bad("it decodes to more than ") + std::to_string(kMaxInflatedBytes >> 20) + " MiB";
      return false;
    }
    decoded.resize(have + kOutputStep);
    s.z.next_out = decoded.data() + have;
    s.z.avail_out = static_cast<uInt>(kOutputStep);
    int rc = inflate(&s.z, Z_NO_FLUSH);
    decoded.resize(have + kOutputStep - s.z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // With room for output and the input refilled above, no progress means no input is left.
    if (rc == Z_BUF_ERROR) {
      error = bad("the file is cut short");
      return false;
    }
    if (rc == Z_MEM_ERROR) {
      error = bad("out of memory");
      return false;
    }
    error = bad(s.z.msg ? s.z.msg : "not a gzip stream");
    return false;
  }
  if (decoded.size() > kMaxInflatedBytes) {
    error = bad("it decodes to more than ") + std::to_string(kMaxInflatedBytes >> 20) + " MiB";
    return false;
  }
  out = std::move(decoded);
  return true;
}

std::string zlib_compress(const uint8_t* data, size_t n) {
  std::string out(compressBound(static_cast<uLong>(n)), '\0');
  uLongf size = static_cast<uLongf>(out.size());
  // With compressBound's room the only failure left is memory.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, data, static_cast<uLong>(n), Z_BEST_COMPRESSION) != Z_OK)
    throw std::bad_alloc();
  out.resize(size);
  return out;
}

uint32_t crc32_of(std::string_view s) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}
