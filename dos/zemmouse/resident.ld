/* What stays resident, from the start of the image: the start-up's jump at 100h (the rest of
   the start-up goes with the loader), then the code, constants and data the driver needs at
   interrupt time (the driver, the resident machine interface, the entry thunks and the memory
   routines the compiler calls), less the load-only functions of dos/zemmouse/load_only.ld,
   which a statement earlier in the script has taken. Included by dos/zemmouse.ld and by the
   check's own script. */
KEEP(*(.text.start))
*/obj/driver/*(.text .text.*)
*/obj/dos/resident.cpp.o(.text .text.*)
*/obj/dos/far_entry.S.o(.text .text.*)
*/obj/dos/frame_call.S.o(.text .text.*)
*/obj/dos/memory.cpp.o(.text .text.*)
*/obj/dos/zemmouse/resident_*(.text .text.*)
/* The code a later copy compares with its own before it asks this one to unload. */
__resident_code_end = .;
*/obj/driver/*(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
*/obj/dos/resident.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
*/obj/dos/far_entry.S.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
*/obj/dos/frame_call.S.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
*/obj/dos/memory.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
*/obj/dos/zemmouse/resident_*(.rodata .rodata.* .data .data.* .bss .bss.* COMMON)
. = ALIGN(16);
__resident_end = .;
