// The program's entry and the one entry that puts its globals back to their load-time values.
#pragma once

// Program entry (main): the command line as DOS gives it. Never returns: it ends the program
// through DOS with status 0.
[[noreturn]] void zemtest_main(int argc, char* argv[]);

// Every global of the program back to the value it has when the program is loaded.
void program_load();
