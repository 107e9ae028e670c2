/* A DOS .COM: one 64 KB segment shared by code, data and stack, loaded at offset 100h behind the
   program segment prefix. The start-up code comes first; the stack sits above the zeroed data. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

COM_BUDGET = 48K;     /* code, constants, data and zeroed data */
STACK_SIZE = 8K;
__needs_fpu = 1;      /* the program computes its figures in floating point */

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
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
  /* The paragraphs the program needs from its segment on, its prefix included. */
  __paragraphs_needed = (__stack_top + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(__bss_end - 0x100 <= COM_BUDGET,
       "the program's code and data exceed the 48 KB budget of the .COM: the 8 KB stack would not fit in its 64 KB segment")
ASSERT(__stack_top <= 0xFFFE, "the program, its data and its stack do not fit in one 64 KB segment")
