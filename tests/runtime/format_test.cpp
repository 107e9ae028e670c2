// str_format against the host's snprintf, which prints what the program printed on its first
// builds: every conversion the program uses with the values it meets, the flags, widths and
// precisions around them, %f's rounding at and next to ties, extreme magnitudes, and random
// values. Then what snprintf has no answer to (unsupported conversions, lengths past an int),
// and the other string services.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format.h"
#include "runtime.h"

namespace {

// The largest double has 309 integer digits, so the longest text is 1 + 309 + 1 + 1100 = 1411
// characters with sign and point; the rest is spare.
constexpr int kLongestText = 1600;  // the largest double with 1100 decimals

// The same format and arguments through snprintf and str_format: the same text and length.
template <typename... Args>
void expect_like_host(const char* format, Args... args) {
  char want[kLongestText];
  int want_length = std::snprintf(want, sizeof want, format, args...);
  ASSERT_GE(want_length, 0) << format;
  // snprintf returns the full length even when it had to cut the text, so a longer result would
  // leave want incomplete and the comparison below meaningless.
  ASSERT_LT(want_length, kLongestText) << format;
  std::vector<char> got(want_length + 8, '#');
  // The size passed is an exact fit, the text and its NUL. For a text of 2 characters got has 10
  // bytes, the NUL belongs at index 2, and index 3 must still be '#'.
  int got_length = str_format(got.data(), want_length + 1, format, args...);
  EXPECT_EQ(got_length, want_length) << format;
  // The comparison stops at the first NUL, so for a text that holds a NUL character only the
  // length check above covers what follows it.
  EXPECT_STREQ(got.data(), want) << format;
  EXPECT_EQ(got[want_length + 1], '#') << format << ": written past the buffer";
}

// T is named at the call because a braced list cannot deduce it. It is also the type that goes
// through the variable arguments, so it has to match what the conversions read.
template <typename T>
void expect_like_host_each(const std::vector<const char*>& formats, const std::vector<T>& values) {
  for (const char* format : formats)
    for (T value : values) expect_like_host(format, value);
}

// Every flag set out of flags, each width and precision, for the conversion.
std::vector<std::string> format_combinations(const std::string& flags, const std::vector<std::string>& widths,
                                             const std::vector<std::string>& precisions, char conversion) {
  std::vector<std::string> formats;
  // Each bit of set stands for one flag: with flags "-0#", set 5 (bits 0 and 2) chooses "-#", and
  // set 0 chooses no flag. The flags keep their order in the string.
  for (unsigned set = 0; set < 1u << flags.size(); ++set) {
    std::string chosen;
    for (size_t i = 0; i < flags.size(); ++i)
      if (set & 1u << i) chosen += flags[i];
    for (const std::string& width : widths)
      for (const std::string& precision : precisions) formats.push_back("%" + chosen + width + precision + conversion);
  }
  return formats;
}

// Values on both sides of a new digit and of the 8-, 16- and 32-bit limits. INT_MIN matters on its
// own: its magnitude does not fit an int, so a plain negation would overflow.
const std::vector<int> kInts = {0,      1,     -1,     7,          9,       10,      -10,      42,
                                99,     100,   -100,   127,        128,     255,     256,      999,
                                -999,   1000,  32767,  -32768,     65535,   65536,   123456,   -7654321,
                                INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};

TEST(FormatTest, TheProgramsConversionsPrintAsTheHostPrintsThem) {
  // %3d, %5d, %1d and %d take positions, counts, ratios and sums (negative ones included), %2x
  // the bytes a mouse answers, %s a text.
  expect_like_host_each<int>({"%3d", "%5d", "%1d", "%d", "%2x"}, kInts);
  for (int x : kInts)
    for (int y : kInts) expect_like_host("The count is  X : %5d  Y : %5d", x, y);
  // The last argument is below 16 and thus a single digit, which %2x pads with a blank: byte 5
  // prints " 5,  fa,   5".
  for (int byte = 0; byte < 256; ++byte) expect_like_host("%2x,  %2x,  %2x", byte, 255 - byte, byte & 0x0F);
  expect_like_host_each<const char*>({"%s", "%8s", "%-8s|", "%.3s", "%-6.2s|", "%.0s", "%.10s"},
                                     {"", "a", "Press", "Release", "***** Device id Code"});
}

TEST(FormatTest, IntegerFlagsWidthsAndPrecisionsPrintAsTheHostPrintsThem) {
  const std::vector<std::string> widths = {"", "1", "6", "12"};
  const std::vector<std::string> precisions = {"", ".0", ".1", ".3", ".8"};
  // The loop runs over a std::string because a bare literal would also yield its closing NUL as a
  // conversion.
  for (char conversion : std::string("diu")) {
    // Precision ".0" prints no digit at all for the value 0, and a given precision turns the 0
    // flag off: 42 through "%06.3d" is "   042", not "000042".
    for (const std::string& format : format_combinations("-0+ ", widths, precisions, conversion))
      for (int value : kInts) expect_like_host(format.c_str(), value);
  }
  for (char conversion : std::string("xXo")) {
    for (const std::string& format : format_combinations("-0#", widths, precisions, conversion))
      for (int value : kInts) expect_like_host(format.c_str(), value);
  }
}

TEST(FormatTest, WidthAndPrecisionFromTheArgumentsPrintAsTheHostPrintsThem) {
  // A negative width from the arguments means the - flag and its magnitude, and a negative
  // precision counts as none given: width -8 with precision 2 prints -42 as "[-42     ]".
  for (int width : {-8, -1, 0, 1, 5, 9})
    for (int precision : {-3, -1, 0, 2, 7}) {
      expect_like_host("[%*.*d]", width, precision, -42);
      // The 0 flag pads an integer only when no precision applies, so here only the negative
      // precisions show it: width 9 with precision -1 gives "[00000beef]".
      expect_like_host("[%0*.*x]", width, precision, 0xBEEFu);
      expect_like_host("[%*.*f]", width, precision, -2.675);
      expect_like_host("[%-*.*s]", width, precision, "Release");
    }
}

TEST(FormatTest, LengthModifiersCutAndWidenAsTheHostDoes) {
  // The arguments arrive as whole ints and the conversion does the cutting: 300 through %hhd is
  // 300 - 256 = 44, and 70000 through %hd is 70000 - 65536 = 4464.
  expect_like_host_each<int>({"%hhd", "%hhu", "%hhx", "%hd", "%hu", "%ho", "%hX"},
                             {0, 127, 128, 255, 256, 300, -1, -129, 32767, 32768, 70000, -70000, INT_MIN});
  expect_like_host_each<long>({"%ld", "%li", "%5ld", "%-+8ld|"}, {0L, -1L, 123456789L, LONG_MAX, LONG_MIN});
  expect_like_host_each<unsigned long>({"%lu", "%lx", "%#lo", "%lX"}, {0UL, 1UL, 4294967295UL, ULONG_MAX});
  expect_like_host_each<unsigned>({"%u", "%x", "%#X", "%o", "%12u"}, {0u, 1u, 0x80000000u, UINT32_MAX});
  expect_like_host("%lf %f", 1.5, 2.5);
}

TEST(FormatTest, CharactersAndPercentSignsPrintAsTheHostPrintsThem) {
  expect_like_host_each<int>({"%c", "[%3c]", "[%-3c]", "[%1c]"}, {'a', ' ', '%', 0xB0, 0xDB});
  // A percent sign takes no argument, with or without a width, so the 7 must still reach %d.
  expect_like_host("100%% [%5%] %d%%", 7);
  expect_like_host("%c%c%c", 'a', 0, 'b');  // a NUL character counts and ends the stored text
}

// C leaves a null %s undefined, so the expected text is the host library's own habit. glibc prints
// "(null)" and drops it whole when the precision is below its six characters, which is why .5 and
// .6 are both tried.
TEST(FormatTest, NullTextPrintsAsTheHostPrintsIt) {
  const char* none = nullptr;
  expect_like_host_each<const char*>({"%s", "%.5s", "%.6s", "%10s", "%-3.1s|"}, {none});
}

// The rates the report-rate test shows with %.2f: an event count over the seconds of the DOS
// clock, computed in float.
std::vector<double> report_rates() {
  std::vector<double> rates;
  for (int events : {24, 40})
    for (int ticks = 1; ticks < 60; ++ticks)
      for (int hundredths = 0; hundredths < 100; hundredths += 7) {
        // The sum and the division stay in float, and only the quotient is widened, so the values
        // carry float's rounding. ticks starts at 1, which keeps elapsed above zero; one tick and
        // no hundredths gives 24 / 0.0549254, about 436.96.
        float elapsed = static_cast<float>(ticks) * 0.0549254f + static_cast<float>(hundredths) / 100.0f;
        rates.push_back(static_cast<double>(static_cast<float>(events) / elapsed));
      }
  return rates;
}

TEST(FormatTest, TheProgramsRatesPrintAsTheHostPrintsThem) {
  expect_like_host_each<double>({"%.2f"}, report_rates());
  expect_like_host_each<double>({"%.2f"}, {0.0, 9.995, 10.0, 37.037037, 44.444443, 99.99, 99.995, 100.0, 1000.0});
}

// The zeros differ only in their sign, which has to be printed. Infinities and NaNs are padded
// with blanks even under the 0 flag, and they are the values on which %f and %F differ in letter
// case.
const std::vector<double> kDoubles = {0.0,     -0.0,    0.5,      -0.5,     1.0,       -1.0,      0.001,
                                      -0.001,  0.05,    0.125,    -0.375,   2.5,       9.9999,    99.5,
                                      123.456, -987.65, 1e-7,     1e10,     12345678.9, INFINITY, -INFINITY,
                                      NAN,     -NAN};

TEST(FormatTest, FloatFlagsWidthsAndPrecisionsPrintAsTheHostPrintsThem) {
  const std::vector<std::string> widths = {"", "1", "8", "14"};
  const std::vector<std::string> precisions = {"", ".0", ".1", ".2", ".5"};
  for (char conversion : std::string("fF"))
    for (const std::string& format : format_combinations("-0+ #", widths, precisions, conversion))
      for (double value : kDoubles) expect_like_host(format.c_str(), value);
}

TEST(FormatTest, FloatTiesRoundToEvenAndNearTiesToTheNearer) {
  // 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. 2.675 and 1.005 only
  // look like ties: their doubles lie just below, so they print 2.67 and 1.00.
  expect_like_host_each<double>({"%.2f"}, {0.125, 0.375, 0.625, 0.875, -0.125, 1.125, 25.805, 2.675, 1.005});
  // (2j + 1) / 2^(p + 1) lies exactly halfway at precision p; its neighbours lie just off it.
  for (int p = 0; p <= 6; ++p) {
    std::string format = "%." + std::to_string(p) + "f";
    for (int j = 0; j < 300; ++j) {
      // Times 10^p this is (2j + 1) * 5^p / 2, an odd number over two, hence a tie. For p = 2 and
      // j = 1 it is 3/8 = 0.375, or 37.5 hundredths.
      double tie = std::ldexp(2 * j + 1, -(p + 1));
      // The bases are whole numbers small enough for the sum to stay exact, so the tie survives
      // beside a larger integer part and, with -65536, below zero.
      for (double base : {0.0, 1000.0, -65536.0}) {
        double value = base + tie;
        expect_like_host(format.c_str(), value);
        expect_like_host(format.c_str(), std::nextafter(value, -INFINITY));
        expect_like_host(format.c_str(), std::nextafter(value, INFINITY));
      }
    }
  }
  // Rounding up through a run of nines, into the integer and a new digit.
  expect_like_host_each<double>({"%.0f", "%.1f", "%.2f", "%.3f", "%5.2f", "%+07.1f"},
                                {0.95, 0.995, 9.95, 9.995, 99.9999, 999.9996, -9.96, 0.9999996, 9999999.9999999});
}

TEST(FormatTest, DecimalsThatExtendedPrecisionRoundsOtherwisePrintTheDoublesExactValue) {
  // Scaled by 100 in double these land on .5 exactly (25.805 * 100 == 2580.5) although the double
  // lies below or above the tie: the printed figure comes from the exact value.
  expect_like_host_each<double>({"%.2f", "%.1f", "%.3f"},
                                {25.805, 1.005, 1.015, 1.025, 0.285, 1.255, 8.675, 10.115, 4.35, 0.145, 1.445,
                                 2.345, 5.015, 1234.565, 0.615});
  // volatile has the divisor read at run time, so the compiler cannot work the quotients out in
  // advance.
  volatile double hundred = 100.0;
  for (int k = 0; k < 5000; ++k) {
    double value = (k + 0.5) / hundred;  // the nearest double to each tie of the second decimal
    expect_like_host("%.2f", value);
    // With one decimal the same value is no tie, but rounding it to hundredths first could move
    // it: 0.045 must print 0.0, not go through 0.05 to 0.1.
    expect_like_host("%.1f", value);
  }
}

TEST(FormatTest, ExtremeMagnitudesPrintEveryExactDigit) {
  // The smallest subnormal, 2^-1074, needs exactly 1074 decimals, and %.1100f then asks for 26
  // zeros more. 4503599627370495.5 is a tie for %.0f and goes to the even ...496.
  expect_like_host_each<double>(
      {"%f", "%.0f", "%.3f", "%.20f", "%40.10f", "%.1074f", "%.1100f"},
      {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e18, 1e18 + 64, 999999999999999999.0, 9007199254740993.0,
       4503599627370495.5, 18446744073709551616.0, 1e22, 1e23, 1e100, 1e300, 1e-5, 1e-20, 1e-300, 3e-310,
       0.1, 1.0 / 3.0});
}

TEST(FormatTest, RandomDoublesPrintAsTheHostPrintsThem) {
  std::mt19937_64 random(20240611);
  const char* formats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f", "%f"};
  for (int i = 0; i < 2000; ++i) {
    // Any bit pattern (inf, nan and subnormals among them), then magnitudes a figure may have.
    double any = __builtin_bit_cast(double, random());
    // The shift leaves 53 bits, as many as a double's significand holds, so the conversion is
    // exact. The exponent runs from -83 to 16, which gives values from below 2^-30 up to just
    // under 2^69.
    double near = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 100) - 83);
    // Whole thousandths from -10000.000 to 10000.000.
    double decimal = static_cast<double>(static_cast<int64_t>(random() % 20000001) - 10000000) / 1000.0;
    const char* format = formats[i % 8];
    expect_like_host(format, any);
    expect_like_host(format, near);
    expect_like_host(format, decimal);
  }
}

TEST(FormatTest, RandomIntegersWithRandomFlagsPrintAsTheHostPrintsThem) {
  std::mt19937 random(19870412);
  const std::string conversions = "diuxXo";
  for (int i = 0; i < 5000; ++i) {
    char conversion = conversions[random() % conversions.size()];
    std::string format = "%";
    // Plus and blank go to the signed conversions and # to x, X and o; u gets neither.
    const std::string flags = conversion == 'd' || conversion == 'i' ? "-0+ " : conversion == 'u' ? "-0" : "-0#";
    for (char flag : flags)
      if (random() % 3 == 0) format += flag;
    // A drawn width of 0 is read as a 0 flag, not as a width.
    if (random() % 2) format += std::to_string(random() % 15);
    if (random() % 2) format += "." + std::to_string(random() % 12);
    int value = static_cast<int>(random());
    switch (random() % 4) {
      case 0: format += std::string("h") + conversion; break;
      case 1: format += std::string("hh") + conversion; break;
      default: format += conversion; break;
    }
    expect_like_host(format.c_str(), value);
  }
}

TEST(FormatTest, ShortBuffersKeepTheirRoomAndTheFullLengthIsReturned) {
  const char* format = "%s = %5d (%.2f)";
  char want[64];
  int full = std::snprintf(want, sizeof want, format, "X", -42, 25.805);
  // full is 17 here, so the sizes run from no room, through every cut and the exact fit at 18, to
  // one byte to spare.
  for (int size = 0; size <= full + 2; ++size) {
    char got[64];
    for (char& c : got) c = '#';
    EXPECT_EQ(str_format(got, size, format, "X", -42, 25.805), full) << "size " << size;
    // With size 0 not even a NUL is stored, so got is no string to read.
    if (size > 0) {
      EXPECT_EQ(std::string(got), std::string(want, size - 1 < full ? size - 1 : full)) << "size " << size;
    }
    // The bytes that may change, NUL included: size 5 stores 4 characters and the NUL, and sizes
    // from full + 1 on store full + 1 bytes. All bytes after them must keep their '#'.
    int stored = size == 0 ? 0 : (size - 1 < full ? size : full + 1);
    for (int i = stored; i < 64; ++i) ASSERT_EQ(got[i], '#') << "size " << size << ": byte " << i << " written";
  }
  // A null buffer with size 0 only measures the text.
  EXPECT_EQ(str_format(nullptr, 0, "%d", 12345), 5);
  char untouched[4] = "abc";
  EXPECT_EQ(str_format(untouched, -1, "%08d", 7), 8);  // no room at all
  EXPECT_STREQ(untouched, "abc");
}

// The 7 is the only argument, so %d prints it only if the conversion copied before it took
// nothing. A format that ends inside a conversion has that unfinished piece copied too.
TEST(FormatTest, UnsupportedConversionsAreCopiedAndTakeNoArgument) {
  char buffer[64];
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"%e|%d", "%e|7"},      {"%g %d", "%g 7"},     {"%p %d", "%p 7"},       {"%lld %d", "%lld 7"},
      {"%zu %d", "%zu 7"},    {"%-08.3q %d", "%-08.3q 7"}, {"%lc %d", "%lc 7"}, {"%ls %d", "%ls 7"},
      {"%hf %d", "%hf 7"},    {"%d %", "7 %"},       {"%d %-5.", "7 %-5."},   {"%d %l", "7 %l"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str_format(buffer, sizeof buffer, c.format, 7), static_cast<int>(std::string(c.text).size())) << c.format;
    EXPECT_STREQ(buffer, c.text) << c.format;
  }
}

TEST(FormatTest, LengthsPastAnIntFailWithoutWritingThemOut) {
  char buffer[8];
  // One below INT_MAX, so the length can still be returned, while the buffer gets just the 7
  // blanks it has room for.
  EXPECT_EQ(str_format(buffer, sizeof buffer, "%2147483646d", 1), 2147483646);
  EXPECT_STREQ(buffer, "       ");
  // The first field alone comes to INT_MAX; the one character of the second takes the total past
  // it.
  EXPECT_EQ(str_format(buffer, sizeof buffer, "%2147483647d%d", 1, 2), -1);
  EXPECT_EQ(str_format(buffer, sizeof buffer, "ab%2147483648d", 1), -1);
  // The failed call still leaves what fitted, the "ab" and 5 blanks of the padding, closed with a
  // NUL.
  EXPECT_STREQ(buffer, "ab     ");
  // INT_MIN asks for left alignment in a width of 2147483648, which is one more than an int holds.
  EXPECT_EQ(str_format(buffer, sizeof buffer, "%*d", INT_MIN, 1), -1);
  EXPECT_EQ(str_format(buffer, sizeof buffer, "%.2147483647f", 1.0), -1);
  EXPECT_STREQ(buffer, "1.00000");
  // For %s the precision is only an upper limit, so a huge one adds nothing to the length: "ab"
  // and the bar make 3.
  EXPECT_EQ(str_format(buffer, sizeof buffer, "%.99999999s|", "ab"), 3);
  EXPECT_STREQ(buffer, "ab|");
}

// "[" lies between the upper and the lower case letters, so its place before "z" shows that
// letters are folded to lower case. "@" and "`" are 0x20 apart like a letter's two cases, yet must
// stay different.
TEST(StringsTest, CaseInsensitiveCompareFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"", "", 0},         {"abc", "ABC", 0},   {"MiXeD 1", "mixed 1", 0}, {"a", "B", -1}, {"b", "A", 1},
      {"ab", "abc", -1},   {"abc", "ab", 1},    {"[", "z", -1},            {"@", "`", -1},
      {"\x8E", "\x84", 1},  // code page 437's letters are not folded
      {"\xE1", "\xE1", 0},
  };
  for (const Case& c : cases) {
    int result = str_icmp(c.a, c.b);
    // Only the sign of the result is compared; its size is left open.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// Blanks and tabs are skipped but a newline is not, and a digit must follow the sign directly.
// Larger values are taken modulo 2^32: 2147483648 becomes INT32_MIN and 4294967296 becomes 0.
TEST(StringsTest, ToLongReadsBlanksSignAndDigitsAndWrapsAt32Bits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},           {"42", 42},         {"  42", 42},         {"\t-7", -7},         {"+5", 5},
      {"12abc", 12},      {"abc", 0},         {"", 0},              {"- 5", 0},           {"\n5", 0},
      {"007", 7},         {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", INT32_MIN},
      {"4294967296", 0},  {"-1 2", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(str_to_long(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
