# Far entries: the program's routines, reached by a far call (the mouse driver's event handler,
# returning with RETF) or through an interrupt vector (returning with IRET). Each entry is a
# thunk that saves every register and the flags of the interrupted code (a far call's caller
# gets its direction and interrupt flags back as an interrupt's does through IRET), loads the program's segment into DS
# and ES, clears the direction flag and, where the caller's stack is foreign (the driver's, DOS's,
# the BIOS's), moves to a stack of the program's own before it calls the routine: a routine
# compiled for this segment takes the addresses of its locals relative to DS.
#
# The program's own stack is used as it is (with the upper half of ESP cleared: an interrupted
# routine elsewhere may leave anything there, and compiled code addresses the stack through ESP).
# Each entry from a foreign stack takes the next kilobyte of the interrupt stack, so that a
# routine that calls DOS and is entered again from there does not overwrite itself.
        .code16

        .set    FAR_CALL_SLOTS, 4
        .set    INTERRUPT_SLOTS, 4
        .set    LEVEL_BYTES, 1024
        .set    LEVELS, 3

        .macro  thunk slot, common
        pushfw
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    $\slot, %bx
        jmp     \common
        .endm

        .macro  common name, table, return
\name:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %dx
        movl    %esp, %ecx
        cmpw    %ax, %dx
        je      1f
        movw    %ax, %ss
        movl    interrupt_stack_next, %esp
        subl    $LEVEL_BYTES, interrupt_stack_next
        jmp     2f
1:      movzwl  %sp, %esp
2:      pushl   %ecx
        pushw   %dx
        cld
        movzwl  %bx, %ebx
        calll   *\table(,%ebx,4)
        popw    %dx
        popl    %ecx
        movw    %cs, %ax
        cmpw    %ax, %dx
        je      3f
        addl    $LEVEL_BYTES, interrupt_stack_next
3:      movw    %dx, %ss
        movl    %ecx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        popfw
        \return
        .endm

        .text
far_call_thunk0: thunk 0, far_call_common
far_call_thunk1: thunk 1, far_call_common
far_call_thunk2: thunk 2, far_call_common
far_call_thunk3: thunk 3, far_call_common
interrupt_thunk0: thunk 0, interrupt_common
interrupt_thunk1: thunk 1, interrupt_common
interrupt_thunk2: thunk 2, interrupt_common
interrupt_thunk3: thunk 3, interrupt_common

        common  far_call_common, far_call_routines, lretw
        common  interrupt_common, interrupt_routines, iretw

        .section .rodata
        .balign 2
        .globl  far_call_thunks, interrupt_thunks
far_call_thunks:
        .word   far_call_thunk0, far_call_thunk1, far_call_thunk2, far_call_thunk3
interrupt_thunks:
        .word   interrupt_thunk0, interrupt_thunk1, interrupt_thunk2, interrupt_thunk3

        .data
        .balign 4
interrupt_stack_next:
        .long   interrupt_stack + LEVEL_BYTES * LEVELS

        .bss
        .balign 4
        .globl  far_call_routines, interrupt_routines
far_call_routines:
        .space  4 * FAR_CALL_SLOTS
interrupt_routines:
        .space  4 * INTERRUPT_SLOTS
interrupt_stack:
        .space  LEVEL_BYTES * LEVELS

        .section .note.GNU-stack, "", @progbits
