/* ZEMMOUSE.COM: one 64 KB segment at offset 100h, laid out so that the part that stays resident
   comes first: the start-up code, then the code, constants and data the driver needs at
   interrupt time (the driver, the resident machine interface, the entry thunks and the memory
   routines the compiler calls). The loader (options, messages, the console and formatting
   runtime) and its stack come after __resident_end; INT 21h 31h keeps the paragraphs up to it.
   The resident's zeroed data is in the file, zeros and all, so that nothing past the resident
   needs clearing for it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The resident part's goal is 16 KB, PSP included: scripts/bench prints the figure
   (dos_zemmouse_resident). The link fails only where the layout itself would break. */
COM_BUDGET = 48K;
STACK_SIZE = 4K;        /* the loader's; the resident has interrupt stacks of its own */
__needs_fpu = 0;        /* nothing here computes in floating point */

SECTIONS
{
  . = 0x100;
  .resident : {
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
  }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . += STACK_SIZE;
    __stack_top = .;
  }
  __paragraphs_needed = (__stack_top + 15) / 16;
  __resident_paragraphs = __resident_end / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0, "the resident program has a static constructor: it would run in the loader only")
ASSERT(__bss_end - 0x100 <= COM_BUDGET, "ZEMMOUSE.COM's code and data exceed the 48 KB budget of a .COM")
ASSERT(__stack_top <= 0xFFFE, "ZEMMOUSE.COM, its data and its stack do not fit in one 64 KB segment")
