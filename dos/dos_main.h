// The entry of a DOS build: each .COM defines it, and the start-up code calls it with the words
// of the command tail; its return value is the exit status.
#pragma once

int dos_main(int argc, char* argv[]);
