// DOS as a program sees it through INT 21h: console input 01h, 06h, 07h, 08h, 0Ah (with DOS's
// editing keys and the bell when the line is full), 0Bh, 0Ch; console output 02h, 06h, 09h;
// get/select drive 19h/0Eh; get/set vector 35h/25h; get/set date 2Ah/2Bh and time 2Ch/2Dh on
// the 18.2 Hz tick; version 30h; the file handles (dos_handles.h), memory (dos_memory.h) and
// processes (dos_process.h). Also INT 20h (end), INT 22h (the shell's return point), INT 23h
// (the default Ctrl-C handler: ends the program), INT 24h (the default critical error handler:
// fail), INT 27h (stay resident, DX bytes), INT 28h (idle), INT 29h (fast console output) and
// the console driver's INT 1Bh (Ctrl-Break).
//
// Ctrl-C and Ctrl-Break seen by a checking function print "^C" CR LF and issue INT 23h; a
// handler that returns makes DOS run the function again from the start. Extended keys read as
// 00h and then, on the next read, the scan code. From DOS 3.30 on, set time also sets the
// real-time clock. Not modelled: ^S (pause) and ^P (printer echo), which DOS's checking
// functions consume; this machine has no printer, and ^S and ^P reach the program as the bytes
// 13h and 10h.
//
// Standard output goes to the host (Host::console_out) until the program first touches the
// video, and from then on through the BIOS teletype into the screen.
//
// Provides: dos_boot, dos_state, the tick count conversions.
// Needs: INT 16h (keyboard.h) for input; INT 10h AH=0Eh for output; INT 1Ah AH=00h/01h for the
// tick count, AH=04h for the date at boot, AH=03h/05h and rtc_restart_second from DOS 3.30 on.
#pragma once

#include <cstdint>
#include <string>

struct Pc;

struct Dos {
  uint8_t current_drive = 2;  // C:
  uint8_t drive_count = 5;    // LASTDRIVE=E
  uint8_t pending_scan = 0;   // the scan code of an extended key, returned by the next read
  bool break_pending = false; // Ctrl-Break seen by INT 1Bh, acted on by the next checking call
  uint8_t output_column = 0;  // DOS's own console column, for TAB expansion and 0Ah's Esc
  uint8_t output_count = 0;   // characters written by 02h/09h/40h, modulo 64: ^C is looked for
                              // only before every 64th
  uint32_t days = 0;          // days since power-on (the midnight flag advances it)
  uint32_t boot_day = 0;      // the date at power-on (or as last set), days since 1980-01-01

  uint16_t first_mcb = 0;     // the first memory control block (dos_memory.h)
  uint16_t shell_psp = 0;     // the command shell's PSP, the parent of every program
  uint16_t current_psp = 0;
  uint8_t return_code = 0;    // of the last program, for AH=4Dh
  uint8_t exit_type = 0;      // ExitType

  // The console line that AH=3Fh hands out over several reads.
  uint8_t line[130] = {};
  uint8_t line_length = 0;
  uint8_t line_taken = 0;
};

void dos_boot(Pc& pc);
void dos_state(const Pc& pc, std::string& out);

// Tick count <-> hundredths of a second since midnight, truncating both ways, as DOS's clock
// driver converts them.
uint32_t dos_ticks_to_hundredths(uint32_t ticks);
uint32_t dos_hundredths_to_ticks(uint32_t hundredths);

// Days since 1980-01-01 <-> the calendar date, as DOS's clock driver counts them (1980-2099).
struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
};
uint32_t dos_date_to_days(DosDate date);
DosDate dos_days_to_date(uint32_t days);
bool dos_date_valid(DosDate date);
