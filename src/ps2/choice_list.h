// The numbered choice list of the PS/2 screens: a run of item texts laid out in rows from row 8,
// a " ==> " prompt behind the last item, and the number of the item picked with its digit key or,
// when the pointer may select, with the (hidden) pointer over it and a left press. The helpers it
// shares with the PS/2 sub-menu: the pointer confined to a rectangle of text cells, the press
// gate, the pointer's row, the non-negative remainder, and the save area of the unhighlighted
// list.
#pragma once

#include <cstdint>

constexpr int kChoiceItemCount = 27;
// Runs of items of one width: 0-6 sample rates (14), 7-10 resolutions (17), 11-18 package sizes
// (13), 19-26 device commands (23).
extern const char* const choice_items[kChoiceItemCount];

// Cells of the list area (at most 53 x 4) or of the sub-menu area (52 x 6), two bytes a cell.
constexpr int kListSaveCells = 312;
extern uint8_t list_save[kListSaveCells * 2];

// Where the input cursor stands behind the prompt of the list last painted.
extern uint8_t list_prompt_col;
extern uint8_t list_prompt_row;

// Lays out count items (at most 9) from choice_items[first], per_row (2 or 3) to a row, and
// returns the number (1..count) of the item chosen. The caller starts it with the left button
// up; the list, the prompt and the highlight stay on the screen and the pointer stays confined.
int8_t choose_from_list(uint8_t attr, uint8_t hilite, uint8_t use_mouse, int8_t first, int8_t count, int8_t width,
                        int8_t per_row);

// The driver's ranges (functions 7 and 8) set to the pixels of text rows top..bottom and columns
// left..right; the program's range settings are left as they are.
void confine_pointer(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right);

// The press gate of the list and of the sub-menu, called on every pass with the state of the
// latest poll: true for a left press that chooses. A press chooses only once the left button has
// been seen up (up_seen starts false), and only a choice made with a press waits for its release.
// A press the driver already holds when the list starts may never be released: the driver's
// buttons cannot change while the device sends nothing (disabled, in remote or wrap mode, as a
// command before the list may have left it), and a package size other than the device's three
// bytes makes presses of motion bytes. Taken, or waited for, it would hold the list for ever,
// reading no key.
bool press_chooses(bool& up_seen);

// The text row of the pointer (m4 after a poll) within top..bottom. The pointer is confined to
// the list, but a right press while the ranges are changed makes the poll reset them and frees
// it: its row is brought back into the list, as the confinement would have kept it, so that the
// highlight never leaves the list and the choice is always one of its items.
int pointer_row(int top, int bottom);

// |a - (a / b) * b|, the quotient truncated toward zero.
int16_t abs_remainder(int16_t a, int16_t b);

void choice_list_load();
