// The program's printf-style formatter: one implementation for the host build and for the
// real-mode DOS build, so every figure the program prints is the same text on both. It needs no
// C library and no 64-bit division, which the freestanding 16-bit build does not have.
#pragma once

#include <cstdarg>

// vsnprintf: at most size - 1 characters and a terminating NUL go to buffer when size > 0
// (nothing at all when size <= 0); returns the length the whole text has, or -1 when that
// exceeds the largest int.
//
// Conversions d i u x X o c s % f F; flags - 0 + space # (the last for x, X, o and f); width and
// precision as digits or *; length modifiers hh, h and l. %f and %F print the correctly rounded
// decimal of the double's exact binary value (ties to even), as glibc does, whatever its
// magnitude and precision. A conversion outside that set (%e, %p, %lld, %zu, ...) consumes no
// argument and is copied to the output as it stands.
int str_vformat(char* buffer, int size, const char* format, va_list args);
