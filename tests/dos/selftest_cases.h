// What SELFTEST.COM (runtime_selftest.cpp) is run with and checks, shared with the host test
// that runs it under DOSBox: the argument the batch passes, and the formatter's cases. The host
// test checks every expected text here against the C library's snprintf first, so a case
// written down wrongly fails on the host, not as a fault of the DOS build.
#pragma once

#include <cstdint>

inline constexpr char kSelftestArgument[] = "MixedCase_42";

enum class FormatArgs : uint8_t {
  Ints,    // a, b, c (the ones the format does not use are ignored)
  Double,  // dividend / divisor, divided at run time on the machine's FPU
  Text,
};

struct FormatCase {
  const char* format;
  FormatArgs args;
  int32_t a, b, c;
  double dividend, divisor;
  const char* text;
  const char* expected;
};

// The conversions the program uses (%3d %5d %1d %d %2x %.2f %s), its own formats with their
// fields, the extremes of an int, and %.2f at and beside the ties: 25.805, 1.005 and 2.675 are
// doubles a little below their .xx5, so they round down; 0.125 and 0.375 are exact ties, which
// go to the even digit.
inline constexpr FormatCase kFormatCases[] = {
    {"%3d", FormatArgs::Ints, 7, 0, 0, 0, 1, "", "  7"},
    {"%3d", FormatArgs::Ints, -5, 0, 0, 0, 1, "", " -5"},
    {"%3d", FormatArgs::Ints, 1234, 0, 0, 0, 1, "", "1234"},
    {"%5d", FormatArgs::Ints, 320, 0, 0, 0, 1, "", "  320"},
    {"%5d", FormatArgs::Ints, -32768, 0, 0, 0, 1, "", "-32768"},
    {"%1d", FormatArgs::Ints, 3, 0, 0, 0, 1, "", "3"},
    {"%d", FormatArgs::Ints, 0, 0, 0, 0, 1, "", "0"},
    {"%d", FormatArgs::Ints, -1, 0, 0, 0, 1, "", "-1"},
    {"%d", FormatArgs::Ints, 2147483647, 0, 0, 0, 1, "", "2147483647"},
    {"%d", FormatArgs::Ints, -2147483647 - 1, 0, 0, 0, 1, "", "-2147483648"},
    {"%2x", FormatArgs::Ints, 5, 0, 0, 0, 1, "", " 5"},
    {"%2x", FormatArgs::Ints, 0xFA, 0, 0, 0, 1, "", "fa"},
    {"%2x,  %2x,  %2x", FormatArgs::Ints, 0xFA, 0xAA, 0, 0, 1, "", "fa,  aa,   0"},
    {"X  %3d  Y  %3d", FormatArgs::Ints, 320, 96, 0, 0, 1, "", "X  320  Y   96"},
    {"X  %3d to  %3d", FormatArgs::Ints, -8, 632, 0, 0, 1, "", "X   -8 to  632"},
    {"X = %5d  Y = %5d in dots/sec.", FormatArgs::Ints, -12, 400, 0, 0, 1, "", "X =   -12  Y =   400 in dots/sec."},
    {"Data package is set to %1d byte(s)", FormatArgs::Ints, 3, 0, 0, 0, 1, "", "Data package is set to 3 byte(s)"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 25.805, 1, "", "25.80"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 2580.5, 100, "", "25.80"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 1.005, 1, "", "1.00"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 2.675, 1, "", "2.67"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 0.125, 1, "", "0.12"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 0.375, 1, "", "0.38"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 99.999, 1, "", "100.00"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, -1.5, 1, "", "-1.50"},
    {"%.2f", FormatArgs::Double, 0, 0, 0, 1000, 3, "", "333.33"},
    {"%s", FormatArgs::Text, 0, 0, 0, 0, 1, "PS/2 Mode", "PS/2 Mode"},
    {"[%s]", FormatArgs::Text, 0, 0, 0, 0, 1, "", "[]"},
};
inline constexpr int kFormatCaseCount = sizeof kFormatCases / sizeof kFormatCases[0];
