/*
 * Unpacks zlib and gzip data and packs bytes into a zlib stream, with its own DEFLATE coder and
 * checksums. A wrapper reader checks the header, passes the rest to inflate_raw and uses the
 * returned count of consumed bytes to find the checksum behind the data. Blocks are decoded
 * through one BitReader, and the output vector doubles as the window that matches copy from, even
 * across blocks. Decoded bytes are appended, so checksums start at the vector's old size, and a
 * failure can leave part of the data there. The compressor emits a single fixed-code block and
 * must flush its BitWriter before the byte-aligned Adler-32.
 */
#include "png_deflate.h"

#include <array>

namespace {

// --- checksums ------------------------------------------------------------------------------------

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint32_t kAdlerModulus = 65521;
constexpr size_t kAdlerBlock = 5552;  // the most bytes whose sums cannot overflow 32 bits

// The table is built on the first call and shared afterwards; the function-local static makes that
// first call thread-safe.
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Each entry is the effect of shifting one byte through the CRC bit by bit, low bit first,
      // so crc32_update can fold in a whole byte with one lookup.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// --- DEFLATE's tables (RFC 1951 3.2.5) ------------------------------------------------------------

constexpr int kMaxBits = 15;
constexpr int kLiteralCodes = 288;  // 286 used, two more in the fixed code
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr size_t kWindow = 32768;

// The base and extra tables work in pairs: a code stands for its base plus the value of its extra
// bits. Length 20 is index 12, base 19 with 2 extra bits holding 1. The last entry gives 258 a
// code of its own without extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Fixed code lengths of the literal/length alphabet.
int fixed_literal_bits(int symbol) { return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8; }

// --- decoding -------------------------------------------------------------------------------------

// Bits in the order DEFLATE packs them: from the least significant bit of each byte.
struct BitReader {
  // Between calls buf holds the count unread bits of the last byte taken, fewer than 8, and pos is
  // the next byte to take. overrun stays set once the input runs out, so a caller may do several
  // reads and test it once before using the values.
  std::string_view in;
  size_t pos = 0;
  uint32_t buf = 0;
  int count = 0;
  bool overrun = false;

  uint32_t bits(int need) {  // need <= 16
    // At most 7 old bits and 16 new ones meet here, so 32 bits are enough. A need of 0 takes no
    // byte and gives 0, which the codes without extra bits rely on.
    uint32_t v = buf;
    while (count < need) {
      if (pos >= in.size()) {
        overrun = true;
        return 0;
      }
      v |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos++])) << count;
      count += 8;
    }
    buf = v >> need;
    count -= need;
    return v & ((1u << need) - 1);
  }
  void align() {
    // Fewer than 8 bits are ever left over, so dropping them puts the reader exactly at pos, the
    // next whole byte.
    buf = 0;
    count = 0;
  }
};

// A canonical Huffman code: the number of codes of each length and the symbols in code order.
struct Huffman {
  // count[0] is the number of symbols without a code; decoding starts at length 1 and does not
  // look at it, but dynamic() uses it to count the symbols in use.
  uint16_t count[kMaxBits + 1] = {};
  uint16_t symbol[kLiteralCodes] = {};
};

// Builds the code from the symbols' lengths. Returns 0 for a complete code, a positive number
// for an incomplete one, a negative one for an over-subscribed (impossible) one.
int build_huffman(Huffman& h, const uint8_t* lengths, int n) {
  for (uint16_t& c : h.count) c = 0;
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  // No symbol has a code. This counts as complete, so a block of literals alone may leave out its
  // distance codes; decode_symbol then finds no match at any length and returns -1.
  if (h.count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    // left is the number of codes still free at this length; each free one splits in two at the
    // next. Lengths 2, 1, 3, 3 give 1, 1, 0: complete. Three codes of length 1 give 2 - 3 = -1:
    // too many.
    left = left * 2 - h.count[len];
    if (left < 0) return left;
  }
  // offset[len] is where the symbols of that length start in h.symbol. The loop below also writes
  // offset[kMaxBits + 1], hence the extra element.
  uint16_t offset[kMaxBits + 2] = {};
  for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + h.count[len]);
  // Going through the symbols in rising order keeps them sorted within a length, as a canonical
  // code requires. Lengths 2, 1, 3, 3 give the symbol order 1, 0, 2, 3 and the codes 0, 10, 110,
  // 111.
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  return left;
}

// One symbol, read a bit at a time: codes of each length follow those of the length before.
int decode_symbol(BitReader& in, const Huffman& h) {
  // first is the lowest code of the current length and index the place of its symbol. With the
  // codes 0, 10, 110, 111, the bits 1, 1, 0 move first through 0, 2, 6 and index through 0, 1, 2;
  // at length 3 the code is 6, and 6 - 6 = 0 picks symbol[2].
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(in.bits(1));
    if (in.overrun) return -1;
    int count = h.count[len];
    if (code - first < count) return h.symbol[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

class Inflater {
 public:
  Inflater(std::string_view in, std::vector<uint8_t>& out) : out_(out) { in_.in = in; }

  bool run(size_t& used, std::string& error) {
    for (;;) {
      uint32_t last = in_.bits(1);
      uint32_t type = in_.bits(2);
      if (in_.overrun) return fail("the data ends inside a block header", error);
      // The block methods leave their message in problem_ and return false; run adds the common
      // prefix in one place.
      bool ok = type == 0 ? stored() : type == 1 ? fixed() : type == 2 ? dynamic() : fail_quietly("a block of the reserved type 3");
      if (!ok) return fail(problem_, error);
      if (last) break;
    }
    // A last byte used only in part counts as consumed, so the caller's checksum starts at the
    // next whole byte.
    used = in_.pos;
    return true;
  }

 private:
  bool fail(const std::string& what, std::string& error) {
    error = "bad compressed data: " + what;
    return false;
  }
  bool fail_quietly(const char* what) {
    problem_ = what;
    return false;
  }

  bool stored() {
    // A stored block's length starts on a byte boundary. After align the two 16-bit reads take
    // exactly four bytes and leave no bits behind, so pos then points at the data to copy.
    in_.align();
    uint32_t len = in_.bits(16);
    uint32_t nlen = in_.bits(16);
    if (in_.overrun) return fail_quietly("the data ends inside a stored block's length");
    // The second field is the first one inverted: length 0005h comes with FFFAh.
    if (len != (~nlen & 0xFFFF)) return fail_quietly("a stored block's length and its complement disagree");
    if (in_.in.size() - in_.pos < len) return fail_quietly("the data ends inside a stored block");
    if (out_.size() + len > kMaxInflatedBytes) return fail_quietly("more data than a picture or a font holds");
    out_.insert(out_.end(), in_.in.begin() + static_cast<std::ptrdiff_t>(in_.pos),
                in_.in.begin() + static_cast<std::ptrdiff_t>(in_.pos + len));
    in_.pos += len;
    return true;
  }

  bool fixed() {
    static const std::pair<Huffman, Huffman> tables = [] {
      std::pair<Huffman, Huffman> t;
      uint8_t lengths[kLiteralCodes];
      for (int s = 0; s < kLiteralCodes; ++s) lengths[s] = static_cast<uint8_t>(fixed_literal_bits(s));
      build_huffman(t.first, lengths, kLiteralCodes);
      // The buffer is used again for the distance code. Its 30 codes of 5 bits leave the patterns
      // 30 and 31 free, so this code is incomplete and the build result is not tested;
      // decode_symbol returns -1 for those two.
      for (int s = 0; s < kDistanceCodes; ++s) lengths[s] = 5;
      build_huffman(t.second, lengths, kDistanceCodes);
      return t;
    }();
    return codes(tables.first, tables.second);
  }

  bool dynamic() {
    // Five bits give 257 to 288 literal/length codes and 1 to 32 distance codes, more than the
    // alphabets have, so the check below must come before lengths is filled.
    int nlen = static_cast<int>(in_.bits(5)) + 257;
    int ndist = static_cast<int>(in_.bits(5)) + 1;
    int ncode = static_cast<int>(in_.bits(4)) + 4;
    if (in_.overrun) return fail_quietly("the data ends inside a block's code description");
    if (nlen > 286 || ndist > kDistanceCodes) return fail_quietly("a block with too many codes");
    uint8_t lengths[286 + kDistanceCodes] = {};
    for (int i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in_.bits(3));
    if (in_.overrun) return fail_quietly("the data ends inside a block's code description");
    Huffman code_lengths;
    if (build_huffman(code_lengths, lengths, 19) != 0) return fail_quietly("an incomplete code-length code");
    // The array held the lengths of the code-length code until here. code_lengths has its own copy
    // by now, and the entries are cleared for the real lengths.
    for (int i = 0; i < 19; ++i) lengths[i] = 0;
    int index = 0;
    // Literal and distance lengths form one sequence, so a repeat may run across the border at
    // nlen.
    while (index < nlen + ndist) {
      int symbol = decode_symbol(in_, code_lengths);
      if (symbol < 0) return fail_quietly("a code length that is no code");
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t value = 0;
      int repeat = 0;
      // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to 138
      // zeros.
      if (symbol == 16) {
        if (index == 0) return fail_quietly("a repeat with no length before it");
        value = lengths[index - 1];
        repeat = 3 + static_cast<int>(in_.bits(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(in_.bits(3));
      } else {
        repeat = 11 + static_cast<int>(in_.bits(7));
      }
      if (in_.overrun) return fail_quietly("the data ends inside a block's code description");
      if (index + repeat > nlen + ndist) return fail_quietly("code lengths beyond the codes");
      while (repeat-- > 0) lengths[index++] = value;
    }
    // Without a code for the end symbol, codes() could leave the block only through an error.
    if (lengths[kEndOfBlock] == 0) return fail_quietly("a block without an end code");
    Huffman literals, distances;
    // An incomplete code is allowed only when it has a single code.
    int err = build_huffman(literals, lengths, nlen);
    if (err < 0 || (err > 0 && nlen - literals.count[0] != 1)) return fail_quietly("a bad literal/length code");
    err = build_huffman(distances, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist - distances.count[0] != 1)) return fail_quietly("a bad distance code");
    return codes(literals, distances);
  }

  bool codes(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      int symbol = decode_symbol(in_, literals);
      if (symbol < 0) return fail_quietly("a literal/length that is no code, or the data ends");
      if (symbol == kEndOfBlock) return true;
      // Tested after the end symbol, so output of exactly kMaxInflatedBytes can still end its
      // block.
      if (out_.size() >= kMaxInflatedBytes) return fail_quietly("more data than a picture or a font holds");
      if (symbol < kEndOfBlock) {
        out_.push_back(static_cast<uint8_t>(symbol));
        continue;
      }
      symbol -= kEndOfBlock + 1;
      // The fixed code also has patterns for symbols 286 and 287, which would index past the
      // length tables.
      if (symbol >= 29) return fail_quietly("a length code that does not exist");
      size_t length = kLengthBase[symbol] + in_.bits(kLengthExtra[symbol]);
      int dsym = decode_symbol(in_, distances);
      if (dsym < 0 || dsym >= kDistanceCodes) return fail_quietly("a distance that is no code");
      size_t distance = kDistanceBase[dsym] + in_.bits(kDistanceExtra[dsym]);
      // bits() gives 0 at the end of the data, so length and distance mean nothing until this test
      // has passed.
      if (in_.overrun) return fail_quietly("the data ends inside a match");
      if (distance > out_.size()) return fail_quietly("a match that reaches before the start");
      if (out_.size() + length > kMaxInflatedBytes) return fail_quietly("more data than a picture or a font holds");
      size_t from = out_.size() - distance;
      // The copy goes byte by byte because a match may overlap its own output: distance 1 and
      // length 5 repeat the last byte five times, reading bytes this loop has just added.
      for (size_t i = 0; i < length; ++i) out_.push_back(out_[from + i]);
    }
  }

  BitReader in_;
  std::vector<uint8_t>& out_;
  std::string problem_;
};

// --- encoding -------------------------------------------------------------------------------------

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // The value's low bits, least significant first (header fields and extra bits).
  void put(uint32_t value, int bits) {
    // Fewer than 8 bits wait in buf_ between calls. The value must fit in its bits, since higher
    // ones would be ORed into what follows.
    buf_ |= static_cast<uint64_t>(value) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_ += static_cast<char>(buf_ & 0xFF);
      buf_ >>= 8;
      count_ -= 8;
    }
  }
  // A Huffman code, whose most significant bit goes first.
  void put_code(uint32_t code, int bits) {
    // decode_symbol takes a code from its top bit down, while put sends the low bit first, so the
    // code is mirrored: 30h in 8 bits goes out as 0Ch.
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1) << (bits - 1 - i);
    put(reversed, bits);
  }
  void flush() {
    if (count_ > 0) put(0, 8 - count_);
  }

 private:
  std::string& out_;
  uint64_t buf_ = 0;
  int count_ = 0;
};

// These are the codes build_huffman's order gives for fixed_literal_bits. The 24 codes of 7 bits
// start at 0, those of 8 bits at 24 * 2 = 30h, and after 152 of them those of 9 bits at C8h * 2 =
// 190h.
void put_fixed_literal(BitWriter& w, int symbol) {
  if (symbol < 144) w.put_code(0x30 + symbol, 8);
  else if (symbol < 256) w.put_code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.put_code(symbol - 256, 7);
  else w.put_code(0xC0 + symbol - 280, 8);
}

void put_match(BitWriter& w, size_t length, size_t distance) {
  // Searching down from the top finds the largest base that fits, so 258 gets its own code and not
  // 227 plus 31. Lengths below 3 or distances below 1 would run off the tables.
  int l = 28;
  while (kLengthBase[l] > length) --l;
  put_fixed_literal(w, kEndOfBlock + 1 + l);
  w.put(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  // Distance 160 stops at index 14, base 129, and sends 31 in 6 extra bits.
  int d = kDistanceCodes - 1;
  while (kDistanceBase[d] > distance) --d;
  w.put_code(static_cast<uint32_t>(d), 5);
  w.put(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

constexpr int kHashBits = 15;
constexpr int kMaxChain = 32;  // candidates looked at for each match: enough for a text screen's rows

uint32_t hash3(const uint8_t* p) {
  // Different triples can share a hash, for instance when their first bytes differ by 20h, so a
  // candidate's bytes still have to be compared.
  return ((static_cast<uint32_t>(p[0]) << 10) ^ (static_cast<uint32_t>(p[1]) << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

}  // namespace

uint32_t read_le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

uint32_t read_be32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t n) {
  const std::array<uint32_t, 256>& table = crc_table();
  // The inversion here undoes the one at the end of the previous call, so data can be passed in
  // pieces, starting with a crc of 0.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t adler32_update(uint32_t adler, const uint8_t* bytes, size_t n) {
  // The low half is the sum of the bytes, the high half the sum of those sums. Started at 1, the
  // single byte 61h makes both 62h.
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n > 0) {
    size_t block = n < kAdlerBlock ? n : kAdlerBlock;
    n -= block;
    while (block-- > 0) {
      a += *bytes++;
      b += a;
    }
    a %= kAdlerModulus;
    b %= kAdlerModulus;
  }
  return (b << 16) | a;
}

bool inflate_raw(std::string_view in, std::vector<uint8_t>& out, size_t& used, std::string& error) {
  Inflater inflater(in, out);
  return inflater.run(used, error);
}

bool zlib_decompress(std::string_view in, std::vector<uint8_t>& out, std::string& error) {
  if (in.size() < 6) {
    error = "bad compressed data: too short for a zlib stream";
    return false;
  }
  uint8_t cmf = static_cast<uint8_t>(in[0]), flg = static_cast<uint8_t>(in[1]);
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) {
    error = "bad compressed data: not a zlib stream of DEFLATE data without a preset dictionary";
    return false;
  }
  size_t used = 0;
  size_t start = out.size();
  if (!inflate_raw(in.substr(2), out, used, error)) return false;
  size_t end = 2 + used;
  // used never exceeds what was passed on, so end is at most in.size() and the subtraction cannot
  // wrap.
  if (in.size() - end < 4) {
    error = "bad compressed data: the zlib stream ends before its checksum";
    return false;
  }
  if (read_be32(in, end) != adler32_update(1, out.data() + start, out.size() - start)) {
    error = "bad compressed data: the Adler-32 checksum does not match";
    return false;
  }
  return true;
}

bool gunzip(std::string_view in, std::vector<uint8_t>& out, std::string& error) {
  constexpr uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0;
  // 18 bytes are the fixed header of 10 and the trailer of 8, so the subtractions from in.size()
  // below start without wrapping.
  if (!is_gzip(in) || in.size() < 18 || static_cast<uint8_t>(in[2]) != 8) {
    error = "bad compressed data: not a gzip file of DEFLATE data";
    return false;
  }
  uint8_t flags = static_cast<uint8_t>(in[3]);
  if (flags & kReserved) {
    error = "bad compressed data: gzip flags that are reserved";
    return false;
  }
  size_t pos = 10;
  auto truncated = [&error] {
    error = "bad compressed data: the gzip header is cut short";
    return false;
  };
  if (flags & kExtra) {
    if (in.size() - pos < 2) return truncated();
    size_t xlen = static_cast<uint8_t>(in[pos]) | static_cast<size_t>(static_cast<uint8_t>(in[pos + 1])) << 8;
    pos += 2;
    if (in.size() - pos < xlen) return truncated();
    pos += xlen;
  }
  // The name comes before the comment in the file, each ended by a zero byte.
  for (uint8_t field : {kName, kComment}) {
    if (!(flags & field)) continue;
    size_t zero = in.find('\0', pos);
    if (zero == std::string_view::npos) return truncated();
    pos = zero + 1;
  }
  if (flags & kHeaderCrc) pos += 2;
  // The header CRC is stepped over without a check of its own, so pos can be past the end here;
  // substr would throw then.
  if (pos > in.size()) return truncated();
  size_t used = 0;
  size_t start = out.size();
  if (!inflate_raw(in.substr(pos), out, used, error)) return false;
  size_t end = pos + used;
  if (in.size() - end < 8) {
    error = "bad compressed data: the gzip file ends before its checksum";
    return false;
  }
  size_t size = out.size() - start;
  // The trailer holds the size modulo 2^32, hence the cast.
  if (read_le32(in, end) != crc32_update(0, out.data() + start, size) || read_le32(in, end + 4) != static_cast<uint32_t>(size)) {
    error = "bad compressed data: the gzip checksum or size does not match";
    return false;
  }
  return true;
}

std::string zlib_compress(const uint8_t* data, size_t n) {
  std::string out;
  out += static_cast<char>(0x78);  // DEFLATE, 32 KiB window
  out += static_cast<char>(0x01);  // no dictionary, fastest level; (78h * 256 + 01h) % 31 == 0
  BitWriter w(out);
  w.put(1, 1);  // the final block
  w.put(1, 2);  // fixed Huffman codes
  // head holds the newest position for each hash and prev links a position to the one before it
  // with the same hash; -1 ends a chain.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> prev(kWindow, -1);
  auto insert = [&](size_t at) {
    // The last two positions have no three bytes to hash and are left out.
    if (at + kMinMatch > n) return;
    uint32_t h = hash3(data + at);
    prev[at % kWindow] = head[h];
    head[h] = static_cast<int32_t>(at);
  };
  size_t i = 0;
  while (i < n) {
    size_t best_len = 0, best_dist = 0;
    if (i + kMinMatch <= n) {
      size_t limit = n - i < kMaxMatch ? n - i : kMaxMatch;
      int32_t candidate = head[hash3(data + i)];
      for (int chain = 0; chain < kMaxChain && candidate >= 0; ++chain) {
        size_t at = static_cast<size_t>(candidate);
        // A chain runs from newer to older positions, so once one is too far back the rest are
        // too.
        if (i - at > kWindow - 1) break;
        size_t len = 0;
        while (len < limit && data[at + len] == data[i + len]) ++len;
        // Only a longer match replaces the best, so among equals the nearest one stays, which
        // never needs more extra bits.
        if (len > best_len) {
          best_len = len;
          best_dist = i - at;
          if (len == limit) break;
        }
        int32_t next = prev[at % kWindow];
        if (next >= candidate) break;  // the slot has been reused by a newer position
        candidate = next;
      }
    }
    if (best_len >= kMinMatch) {
      put_match(w, best_len, best_dist);
      // Positions inside the match are entered as well, so later data can match from the middle of
      // it. This comes after the search, so a position never finds itself at distance 0.
      for (size_t k = 0; k < best_len; ++k) insert(i + k);
      i += best_len;
    } else {
      put_fixed_literal(w, data[i]);
      insert(i);
      ++i;
    }
  }
  put_fixed_literal(w, kEndOfBlock);
  w.flush();
  put_be32(out, adler32_update(1, data, n));
  return out;
}
