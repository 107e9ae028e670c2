// The formatter of format.h. It is built freestanding for real mode as well, so it calls nothing
// and divides nothing wider than 32 bits: a number is held in 16-bit limbs, least significant
// first, and every step on it (times ten, divided by ten, sixteen or eight) is a 32-bit operation
// on one limb and a carry.
//
// A double is m * 2^e with m below 2^53. %f lays it out exactly as a fixed-point binary number
// whose point falls on a limb boundary: the fraction's digits come from multiplying the limbs
// below the point by ten (the carry out of the top one is the next digit), the integer's from
// dividing the limbs above it by ten. A first pass over the fraction decides the rounding at the
// requested precision, a second one prints the digits with the rounding applied.
#include "format.h"

#include <cstdint>

namespace {

constexpr int32_t kIntMax = 0x7FFFFFFF;

// a + b for non-negative a and b, held at the largest int.
int32_t saturating_add(int32_t a, int32_t b) { return a > kIntMax - b ? kIntMax : a + b; }

// The text being formatted: what goes past the buffer's room is counted, not stored.
class Output {
 public:
  Output(char* buffer, int size) : buffer_(buffer), room_(size > 0 ? size - 1 : 0), stores_(size > 0) {}

  [[gnu::always_inline]] void put(char c) {
    if (count_ < room_) buffer_[count_] = c;
    advance(1);
  }
  [[gnu::always_inline]] void repeat(char c, int32_t n) {
    for (int32_t i = 0, fit = stored(n); i < fit; ++i) buffer_[count_ + i] = c;
    advance(n);
  }
  [[gnu::always_inline]] void write(const char* text, int32_t n) {
    for (int32_t i = 0, fit = stored(n); i < fit; ++i) buffer_[count_ + i] = text[i];
    advance(n);
  }
  // digits[0, n) last to first: digits_of gives the least significant first.
  [[gnu::always_inline]] void write_reversed(const char* digits, int32_t n) {
    for (int32_t i = 0, fit = stored(n); i < fit; ++i) buffer_[count_ + i] = digits[n - 1 - i];
    advance(n);
  }
  // The whole text would be longer than an int can count.
  void fail() { overflow_ = true; }

  int finish() {
    if (stores_) buffer_[count_ < room_ ? count_ : room_] = '\0';
    return overflow_ ? -1 : count_;
  }

 private:
  // Of n more characters, those that fit in the room left.
  [[gnu::always_inline]] int32_t stored(int32_t n) const {
    int32_t left = room_ - count_;
    return n < left ? n : left;
  }

  [[gnu::always_inline]] void advance(int32_t n) {
    if (n <= 0) return;
    if (n > kIntMax - count_) {
      overflow_ = true;
      count_ = kIntMax;
    } else {
      count_ += n;
    }
  }

  char* buffer_;
  int32_t room_;
  bool stores_;
  int32_t count_ = 0;
  bool overflow_ = false;
};

// One conversion of the format: its flags, width and precision.
struct Directive {
  bool left = false;   // -
  bool zero = false;   // 0
  bool plus = false;   // +
  bool space = false;  // ' '
  bool alt = false;    // #
  int32_t width = 0;
  int32_t precision = -1;  // none given
};

// The decimal number at p, p moved past it; one beyond the largest int makes the text fail.
int32_t read_number(const char*& p, Output& out) {
  int32_t value = 0;
  while (*p >= '0' && *p <= '9') {
    int32_t digit = *p++ - '0';
    if (value > (kIntMax - digit) / 10) {
      out.fail();
      value = kIntMax;
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

// Writes what goes before a converted value of `body` characters: the field's spaces when it is
// right-justified, the prefix (a sign, 0x), the field's zeros when zero_fill asks for them, and
// `zeros` zeros of the value's own. Returns the spaces that go after the body.
int32_t open_field(Output& out, const Directive& directive, const char* prefix, int prefix_length, int32_t zeros,
                   int32_t body, bool zero_fill) {
  int32_t length = saturating_add(saturating_add(prefix_length, zeros), body);
  int32_t pad = directive.width > length ? directive.width - length : 0;
  if (!directive.left && !zero_fill) out.repeat(' ', pad);
  out.write(prefix, prefix_length);
  if (!directive.left && zero_fill) out.repeat('0', pad);
  out.repeat('0', zeros);
  return directive.left ? pad : 0;
}

// Divides the number in limbs[0..n) by divisor (2 to 65536) in place; returns the remainder.
uint32_t divide(uint16_t* limbs, int n, uint32_t divisor) {
  uint32_t rest = 0;
  for (int i = n - 1; i >= 0; --i) {
    uint32_t x = rest << 16 | limbs[i];
    limbs[i] = static_cast<uint16_t>(x / divisor);
    rest = x % divisor;
  }
  return rest;
}

char digit_char(uint32_t d, bool upper) { return static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + (d - 10)); }

// The digits of the number in limbs[0..n) in base 8, 10 or 16, least significant first, into
// digits; none for zero. The number is used up.
int digits_of(uint16_t* limbs, int n, uint32_t base, bool upper, char* digits) {
  int count = 0;
  for (;;) {
    while (n > 0 && limbs[n - 1] == 0) --n;
    if (n == 0) return count;
    digits[count++] = digit_char(divide(limbs, n, base), upper);
  }
}

// The same for a number of 32 bits, which divides in one step a digit.
int digits_of(uint32_t value, uint32_t base, bool upper, char* digits) {
  int count = 0;
  for (; value != 0; value /= base) digits[count++] = digit_char(value % base, upper);
  return count;
}

// d i u x X o: the magnitude with its sign. A long is 32 bits in real mode, 32 or 64 on the host.
void format_integer(Output& out, const Directive& directive, char conversion, unsigned long magnitude, bool negative) {
  uint32_t base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
  char digits[sizeof magnitude * 8 / 3 + 1];  // in octal
  int n = 0;
  if (magnitude >> 16 >> 16 == 0) {
    n = digits_of(static_cast<uint32_t>(magnitude), base, conversion == 'X', digits);
  } else {  // a 64-bit long
    constexpr int kMagnitudeLimbs = sizeof magnitude / 2;
    uint16_t limbs[kMagnitudeLimbs];
    unsigned long rest = magnitude;
    for (int k = 0; k < kMagnitudeLimbs; ++k, rest >>= 16) limbs[k] = static_cast<uint16_t>(rest);
    n = digits_of(limbs, kMagnitudeLimbs, base, conversion == 'X', digits);
  }

  int32_t precision = directive.precision < 0 ? 1 : directive.precision;
  int32_t zeros = precision > n ? precision - n : 0;
  char prefix[2];
  int prefix_length = 0;
  if (conversion == 'd' || conversion == 'i') {
    if (negative || directive.plus || directive.space)
      prefix[prefix_length++] = negative ? '-' : directive.plus ? '+' : ' ';
  } else if (directive.alt && base == 16 && magnitude != 0) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = conversion;
  } else if (directive.alt && base == 8 && zeros == 0) {
    zeros = 1;  // the first digit is a 0
  }
  // A precision sets the digits: the 0 flag is then ignored.
  int32_t after =
      open_field(out, directive, prefix, prefix_length, zeros, n, directive.zero && directive.precision < 0);
  out.write_reversed(digits, n);
  out.repeat(' ', after);
}

// The smallest subnormal has 1074 bits below the point: 68 limbs, and one above for the integer
// (0, or 1 when rounded up). The largest double has 1024 bits above the point: 64 limbs.
constexpr int kFractionLimbs = 68;
constexpr int kLimbs = kFractionLimbs + 1;
constexpr int kIntegerDigits = 309;  // of the largest double

// m * 2^e, exact, with the binary point between limbs[fraction - 1] and limbs[fraction].
struct FixedPoint {
  uint16_t limbs[kLimbs];
  int fraction;  // limbs below the point
  int count;     // limbs in use, room for a carry into the integer included
};

void lay_out(FixedPoint& x, uint64_t m, int e) {
  int fraction_bits = e < 0 ? -e : 0;
  x.fraction = (fraction_bits + 15) / 16;
  int shift = e < 0 ? 16 * x.fraction - fraction_bits : e;  // where m's bit 0 lands
  int top = (shift + 53) / 16 + 1;                          // m's 53 bits and one more
  x.count = top > x.fraction + 1 ? top : x.fraction + 1;
  for (int i = 0; i < kLimbs; ++i) {
    int low = 16 * i - shift;  // m's bit that lands in this limb's bit 0
    uint64_t part = low >= 64 || low <= -16 ? 0 : low >= 0 ? m >> low : m << -low;
    x.limbs[i] = static_cast<uint16_t>(part);
  }
}

// The fraction times ten: returns the digit that crosses the point.
uint32_t next_digit(FixedPoint& x) {
  uint32_t carry = 0;
  for (int i = 0; i < x.fraction; ++i) {
    uint32_t t = x.limbs[i] * 10u + carry;
    x.limbs[i] = static_cast<uint16_t>(t);
    carry = t >> 16;
  }
  return carry;
}

// f F: the double's exact value rounded to the precision, ties to even; inf and nan as words.
void format_double(Output& out, const Directive& directive, bool upper, double value) {
  uint64_t bits = __builtin_bit_cast(uint64_t, value);
  bool negative = bits >> 63 != 0;
  int exponent = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  char sign = negative ? '-' : directive.plus ? '+' : ' ';
  int sign_length = negative || directive.plus || directive.space ? 1 : 0;

  if (exponent == 0x7FF) {  // no digits to pad with zeros
    const char* word = m != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    int32_t after = open_field(out, directive, &sign, sign_length, 0, 3, false);
    out.write(word, 3);
    out.repeat(' ', after);
    return;
  }
  int e = exponent != 0 ? exponent - 1075 : -1074;
  if (exponent != 0) m |= uint64_t{1} << 52;
  int32_t precision = directive.precision < 0 ? 6 : directive.precision;
  // Past the fraction's bit count every digit is 0: m * 2^e * 10^k is whole for k >= -e.
  int32_t fraction_bits = e < 0 ? -e : 0;
  int32_t exact = precision < fraction_bits ? precision : fraction_bits;

  FixedPoint x;
  lay_out(x, m, e);
  uint32_t last = x.limbs[x.fraction] & 1;  // the last digit kept, for its parity: the integer's at first
  int32_t last_below_nine = 0;             // the last fraction digit kept that is not 9 (0: none)
  for (int32_t i = 1; i <= exact; ++i) {
    last = next_digit(x);
    if (last != 9) last_below_nine = i;
  }
  // What is left of the fraction decides: above one half up, one half exactly to even.
  bool round_up = false;
  if (x.fraction > 0 && (x.limbs[x.fraction - 1] & 0x8000) != 0) {
    bool tie = x.limbs[x.fraction - 1] == 0x8000;
    for (int i = 0; tie && i < x.fraction - 1; ++i) tie = x.limbs[i] == 0;
    round_up = !tie || (last & 1) != 0;
  }
  if (round_up && last_below_nine == 0) {  // every kept fraction digit is 9: the carry reaches the integer
    for (int i = x.fraction; i < x.count && ++x.limbs[i] == 0; ++i) {
    }
  }

  char digits[kIntegerDigits];
  int n = digits_of(x.limbs + x.fraction, x.count - x.fraction, 10, false, digits);
  if (n == 0) digits[n++] = '0';
  int point = precision > 0 || directive.alt ? 1 : 0;
  int32_t after =
      open_field(out, directive, &sign, sign_length, 0, saturating_add(n + point, precision), directive.zero);
  out.write_reversed(digits, n);
  if (point) out.put('.');

  lay_out(x, m, e);  // the fraction again, for its digits
  for (int32_t i = 1; i <= precision; ++i) {
    // The digits after the one the rounding raised are 0 (they were 9), and so are those past the
    // exact ones.
    if (i > exact || (round_up && i > last_below_nine)) {
      out.repeat('0', precision - i + 1);
      break;
    }
    uint32_t d = next_digit(x);
    if (round_up && i == last_below_nine) ++d;
    out.put(static_cast<char>('0' + d));
  }
  out.repeat(' ', after);
}

enum class Length { None, Char, Short, Long };  // hh h l

}  // namespace

int str_vformat(char* buffer, int size, const char* format, va_list args) {
  Output out(buffer, size);
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {  // the text up to the next conversion, as it stands
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.write(run, static_cast<int32_t>(p - run));
      continue;
    }
    const char* start = p++;
    Directive directive;
    for (;; ++p) {
      bool* flag = *p == '-' ? &directive.left : *p == '0' ? &directive.zero : *p == '+' ? &directive.plus
                 : *p == ' ' ? &directive.space : *p == '#' ? &directive.alt : nullptr;
      if (flag == nullptr) break;
      *flag = true;
    }
    if (*p == '*') {
      ++p;
      int width = va_arg(args, int);
      if (width < 0) {  // a negative width from the arguments is the - flag
        directive.left = true;
        if (width < -kIntMax) out.fail();
        width = width < -kIntMax ? kIntMax : -width;
      }
      directive.width = width;
    } else {
      directive.width = read_number(p, out);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int precision = va_arg(args, int);
        directive.precision = precision < 0 ? -1 : precision;  // a negative one is none
      } else {
        directive.precision = read_number(p, out);
      }
    }
    Length length = Length::None;
    if (*p == 'h') {
      ++p;
      length = Length::Short;
      if (*p == 'h') {
        ++p;
        length = Length::Char;
      }
    } else if (*p == 'l') {
      ++p;
      length = Length::Long;
    }

    char conversion = *p;
    if (conversion == '\0') {  // the text ends inside the conversion
      out.write(start, static_cast<int32_t>(p - start));
      break;
    }
    ++p;
    bool supported = true;
    switch (conversion) {
      case 'd':
      case 'i': {
        long v = length == Length::Long ? va_arg(args, long) : va_arg(args, int);
        if (length == Length::Short) v = static_cast<short>(v);
        if (length == Length::Char) v = static_cast<signed char>(v);
        unsigned long magnitude = v < 0 ? 0 - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        format_integer(out, directive, conversion, magnitude, v < 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long v = length == Length::Long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        if (length == Length::Short) v = static_cast<unsigned short>(v);
        if (length == Length::Char) v = static_cast<unsigned char>(v);
        format_integer(out, directive, conversion, v, false);
        break;
      }
      case 'c': {
        supported = length == Length::None;
        if (!supported) break;
        char c = static_cast<char>(va_arg(args, int));
        int32_t after = open_field(out, directive, nullptr, 0, 0, 1, false);
        out.put(c);
        out.repeat(' ', after);
        break;
      }
      case 's': {
        supported = length == Length::None;
        if (!supported) break;
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = directive.precision < 0 || directive.precision >= 6 ? "(null)" : "";
        int32_t n = 0;
        while ((directive.precision < 0 || n < directive.precision) && text[n] != '\0') ++n;
        int32_t after = open_field(out, directive, nullptr, 0, 0, n, false);
        out.write(text, n);
        out.repeat(' ', after);
        break;
      }
      case 'f':
      case 'F':
        supported = length == Length::None || length == Length::Long;  // l has no effect on f
        if (supported) format_double(out, directive, conversion == 'F', va_arg(args, double));
        break;
      case '%':
        out.put('%');
        break;
      default:
        supported = false;
        break;
    }
    if (!supported) out.write(start, static_cast<int32_t>(p - start));
  }
  return out.finish();
}
