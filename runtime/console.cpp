// The console library on top of INT 21h, as a DOS C compiler's conio and stdio give it: the same
// code for every machine the program runs on.

#include "console.h"

#include <cstdarg>

#include "format.h"
#include "runtime.h"

namespace {

constexpr int kDosInterrupt = 0x21;

// Text too long for it is cut, as the program's own format buffers cut theirs.
char print_buffer[1024];

uint8_t dos_call_al(uint8_t function) {
  REGS r{};
  r.h.ah = function;
  int86(kDosInterrupt, &r, &r);
  return r.h.al;
}

// Standard output in text mode: each "\n" goes out as CR LF, as a DOS C library writes it.
void write_text(const char* text) {
  char buffer[128];
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (n + 2 > static_cast<int>(sizeof buffer)) {
      dos_write(buffer, n);
      n = 0;
    }
    if (*p == '\n') buffer[n++] = '\r';
    buffer[n++] = *p;
  }
  if (n) dos_write(buffer, n);
}

}  // namespace

int kbhit() { return dos_call_al(0x0B) != 0; }

int getch() { return dos_call_al(0x08); }

int getche() { return dos_call_al(0x01); }

char* cgets(char* buffer) {
  uint8_t room = static_cast<uint8_t>(buffer[0]);
  buffer[1] = 0;
  dos_read_line(buffer);
  uint8_t count = static_cast<uint8_t>(buffer[1]);
  if (room > 0 && count >= room) count = static_cast<uint8_t>(room - 1);
  buffer[1] = static_cast<char>(count);
  buffer[2 + count] = '\0';  // the Enter is replaced by the end of the text
  return buffer + 2;
}

int dos_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_vformat(print_buffer, sizeof print_buffer, format, args);
  va_end(args);
  write_text(print_buffer);
  return n;
}

int dos_puts(const char* text) {
  write_text(text);
  write_text("\n");
  return 0;
}

void dos_exit(int status) {
  REGS r{};
  r.h.ah = 0x4C;
  r.h.al = static_cast<uint8_t>(status);
  int86(kDosInterrupt, &r, &r);
  dos_exit_returned(status);
}
