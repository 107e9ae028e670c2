# void int_call(int intno, REGS* regs, SREGS* segs): software interrupt intno through the vector
# table, as INT n would issue it (flags pushed, IF off, far call), with AX..DI from regs, DS and ES
# from segs, and the carry flag clear; the registers and flags it returns are written back into
# regs (AX..DI, flags) and segs (DS, ES). The number is known only at run time, so the call goes
# through the vector itself rather than through an INT instruction.
#
# A BIOS routine may destroy BP: after the call the frame is found through SP, which the routine's
# IRET has given back.
        .code16
        .text
        .globl int_call
int_call:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    8(%ebp), %ebx           # the vector, off and seg, from 0000:intno*4
        andl    $0xFF, %ebx
        shll    $2, %ebx
        xorw    %ax, %ax
        movw    %ax, %es
        pushl   %es:(%ebx)
        movl    12(%ebp), %ebx          # regs
        movl    16(%ebp), %esi          # segs: es, cs, ss, ds
        pushw   0(%esi)
        pushw   6(%esi)
        movw    0(%ebx), %ax
        movw    4(%ebx), %cx
        movw    6(%ebx), %dx
        movw    8(%ebx), %si
        movw    10(%ebx), %di
        movw    2(%ebx), %bx
        popw    %ds
        popw    %es
        movw    %sp, %bp
        clc
        pushfw
        cli
        lcallw  *(%bp)
        cld
        pushfw
        pushw   %es
        pushw   %ds
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        # Now at SP: ax bx cx dx si di ds es flags (18 bytes), the vector (4), the caller's es and
        # ds (2 each), edi esi ebx ebp (4 each), the return address (4), then the arguments.
        movw    %sp, %bp
        movw    24(%bp), %ds
        movw    22(%bp), %es
        movl    50(%bp), %ebx           # regs
        movl    54(%bp), %esi           # segs
        popw    0(%ebx)
        popw    2(%ebx)
        popw    4(%ebx)
        popw    6(%ebx)
        popw    8(%ebx)
        popw    10(%ebx)
        popw    6(%esi)
        popw    0(%esi)
        popw    14(%ebx)
        addw    $4, %sp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
