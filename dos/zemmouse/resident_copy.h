// What stays of ZEMMOUSE.COM once it is resident, besides the driver: the driver's state and the
// call through which a later copy of the program asks this one to unload.
#pragma once

#include <cstdint>

#include "resident.h"

// The far entry of the unload call. The loader hands it out before anything else, so that every
// copy of one build has it at the same offset of its segment; far-called, it answers AX = 1 when
// the driver has unloaded itself (mouse_driver_unload) and 0 when it could not.
FarPtr resident_unload_entry();

// The end of the resident's code, a symbol of the linker script (dos/zemmouse.ld): a later copy
// compares the code up to here with its own to know the resident copy is of its build. And the
// paragraphs from the program segment prefix to the end of the resident part.
extern "C" char __resident_code_end[];
extern "C" char __resident_paragraphs[];
