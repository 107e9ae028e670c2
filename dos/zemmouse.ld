/* ZEMMOUSE.COM: one 64 KB segment at offset 100h, laid out so that the part that stays resident
   comes first (dos/zemmouse/resident.ld). The loader (the functions of the resident objects that
   run only at load time, dos/zemmouse/load_only.ld, then the options, messages, the console and
   formatting runtime) and its stack come after __resident_end; INT 21h 31h keeps the paragraphs
   up to it. The fragments are found through the -L of the script's folder.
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
  /* Listed before the resident part so that it takes its sections first (an input section goes
     to the first statement that names it), and placed after it, where the loader begins. */
  .load_only (__resident_end) : { INCLUDE zemmouse/load_only.ld }
  .resident 0x100 : { INCLUDE zemmouse/resident.ld }
  . = ADDR(.load_only) + SIZEOF(.load_only);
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
