# Far entries: routines reached by a far call (the mouse driver's event handler, the BIOS's
# pointing-device handler, returning with RETF) or through an interrupt vector (returning with
# IRET). Each entry is a thunk that saves every register and the flags of the interrupted code (a
# far call's caller gets its direction and interrupt flags back as an interrupt's does through
# IRET), loads the program's segment into DS and ES, clears the direction flag and, where the
# caller's stack is foreign (the driver's, DOS's, the BIOS's), moves to a stack of the program's
# own before it calls the routine: a routine compiled for this segment takes the addresses of its
# locals relative to DS.
#
# The routine is given the caller's registers as a ResidentFrame (runtime/resident.h) on its own
# stack: AX..BP, DS, ES, the flags (for an interrupt those the INT pushed, which the IRET
# restores) and SS:SP as they were at the entry, pointing at the return address. Whatever the
# routine leaves in the frame is what the caller gets back; the upper halves of the 32-bit
# registers, FS and GS come back as they were. A routine that takes no frame ignores it: the
# caller of a cdecl function removes its argument.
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

        # The caller's registers as the thunk saved them, from the caller's SP after the saves.
        .set    SAVED_ES, 4
        .set    SAVED_DS, 6
        .set    SAVED_DI, 8
        .set    SAVED_SI, 12
        .set    SAVED_BP, 16
        .set    SAVED_BX, 24
        .set    SAVED_DX, 28
        .set    SAVED_CX, 32
        .set    SAVED_AX, 36
        .set    SAVED_FLAGS, 40         # pushed by the thunk
        .set    SAVED_RETURN, 42        # the return address: SP at the entry
        .set    SAVED_INT_FLAGS, 46     # pushed by the INT, under its return address

#include "resident_frame.inc"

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

        # Between the caller's saved registers at FS:ESI and the frame at SS:ESP.
        .macro  frame_in saved, field
        movw    %fs:\saved(%esi), %ax
        movw    %ax, \field(%esp)
        .endm
        .macro  frame_out field, saved
        movw    \field(%esp), %ax
        movw    %ax, %fs:\saved(%esi)
        .endm

        .macro  common name, table, return, flags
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
        subl    $FRAME_BYTES, %esp
        cld
        movw    %dx, %fs
        movzwl  %cx, %esi
        frame_in SAVED_AX, FRAME_AX
        frame_in SAVED_BX, FRAME_BX
        frame_in SAVED_CX, FRAME_CX
        frame_in SAVED_DX, FRAME_DX
        frame_in SAVED_SI, FRAME_SI
        frame_in SAVED_DI, FRAME_DI
        frame_in SAVED_BP, FRAME_BP
        frame_in SAVED_DS, FRAME_DS
        frame_in SAVED_ES, FRAME_ES
        frame_in \flags, FRAME_FLAGS
        movw    %dx, FRAME_SS(%esp)
        leaw    SAVED_RETURN(%si), %ax
        movw    %ax, FRAME_SP(%esp)
        movl    %esp, %eax
        pushl   %eax
        movzwl  %bx, %ebx
        calll   *\table(,%ebx,4)
        addl    $4, %esp
        movw    FRAME_BYTES(%esp), %dx
        movw    %dx, %fs
        movzwl  FRAME_BYTES+2(%esp), %esi
        frame_out FRAME_AX, SAVED_AX
        frame_out FRAME_BX, SAVED_BX
        frame_out FRAME_CX, SAVED_CX
        frame_out FRAME_DX, SAVED_DX
        frame_out FRAME_SI, SAVED_SI
        frame_out FRAME_DI, SAVED_DI
        frame_out FRAME_BP, SAVED_BP
        frame_out FRAME_DS, SAVED_DS
        frame_out FRAME_ES, SAVED_ES
        frame_out FRAME_FLAGS, \flags
        addl    $FRAME_BYTES, %esp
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

        common  far_call_common, far_call_routines, lretw, SAVED_FLAGS
        common  interrupt_common, interrupt_routines, iretw, SAVED_INT_FLAGS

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
