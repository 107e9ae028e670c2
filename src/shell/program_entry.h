// The program's entry and exit: the hidden command-line word and its credits banner, the start-up
// settings, the check that the vendor's own mouse driver is resident (with the title box on the
// screen meanwhile), the mouse's protocol mode, and the way out through the remembered drive.
#pragma once

#include <cstdint>

// Protocol modes the driver's reset answers in CX.
constexpr int16_t kModeMicrosoft = 2;
constexpr int16_t kModePcMouse = 3;
constexpr int16_t kModePs2 = 4;

// The mouse's protocol mode: 2 Microsoft, 3 PC Mouse, 4 PS/2; any other value means none of them.
extern int16_t mouse_mode;
// 1 when mouse_mode is 3: the middle button is tracked and the three-button picture shown.
extern uint8_t has_middle_button;
// The drive current when the main screen came up (0 = A:), selected again at exit.
extern uint8_t saved_drive;
// 1 while the main loop runs; the EXIT button clears it.
extern uint8_t running;

constexpr int kCreditsBannerLines = 6;
constexpr int kTitleBoxRows = 4;
extern const char credits_banner[kCreditsBannerLines][46];  // 45 characters a line
extern const char title_box_rows[kTitleBoxRows][53];        // 52 characters a row

// Program entry (main): the command line as DOS gives it. Never returns: it ends the program
// through DOS with status 0.
[[noreturn]] void zemtest_main(int argc, char* argv[]);

// Returns only when the vendor's driver is resident; otherwise the refusal and the end.
void check_driver();
// The start-up title box at column 14, rows 5-8, with its colour animation.
void show_title_box();
// Menu code 99: text mode again (the screen cleared), and the main loop ends.
void exit_button();
uint8_t get_drive();                // INT 21h AH=19h (0 = A:)
void select_drive(uint8_t drive);   // INT 21h AH=0Eh

// Every global of the program back to the value it has when the program is loaded.
void program_load();
void program_entry_load();
