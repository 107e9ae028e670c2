// ZEMTEST.COM: the test program on DOS.

#include "dos_main.h"
#include "shell/program_entry.h"

int dos_main(int argc, char* argv[]) {
  program_load();
  zemtest_main(argc, argv);
  return 0;
}
