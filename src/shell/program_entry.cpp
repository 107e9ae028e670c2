#include "shell/program_entry.h"

#include <runtime.h>

void program_load() {}

void zemtest_main(int, char*[]) { dos_exit(0); }
