# void frame_call(ResidentFrame* frame, FarPtr target, int as_interrupt): a far call of target
# with AX..BP, DS and ES from frame (runtime/resident.h); as_interrupt non-zero, as INT n would
# reach it: flags pushed, IF cleared. What the callee returns goes back into frame, its flags
# included; ss and sp are not used (the callee runs on the caller's stack). The flags pushed for
# an interrupt are the caller's own, with the status bits (carry, zero...) taken from
# frame.flags; afterwards the caller's flags come back, so a callee that returns with
# interrupts enabled does not enable them for its caller.
#
# The number of an interrupt is known only at run time: the call goes through its vector rather
# than through an INT instruction (no self-modifying code). A BIOS routine may destroy BP: after
# the call the frame is found through SP, which the routine's return has given back.
        .code16

#include "resident_frame.inc"
        .set    STATUS_FLAGS, 0x08D5    # OF SF ZF AF PF CF

        # The frame's registers (EBX: the frame), the call (the target at SS:ESP+target_at),
        # and the answer back into the frame.
        .macro  call_with target_at, interrupt
        movw    FRAME_AX(%ebx), %ax
        movw    FRAME_CX(%ebx), %cx
        movw    FRAME_DX(%ebx), %dx
        movw    FRAME_SI(%ebx), %si
        movw    FRAME_DI(%ebx), %di
        movw    FRAME_BP(%ebx), %bp
        movw    FRAME_ES(%ebx), %es
        pushw   FRAME_DS(%ebx)
        movw    FRAME_BX(%ebx), %bx
        popw    %ds
        .if \interrupt
        cli
        .endif
        lcallw  *\target_at(%esp)
        pushfw
        pushw   %ds
        pushw   %bx
        movl    %ss:6(%esp), %ebx
        popw    %ss:FRAME_BX(%ebx)
        popw    %ss:FRAME_DS(%ebx)
        popw    %ss:FRAME_FLAGS(%ebx)
        movw    %ax, %ss:FRAME_AX(%ebx)
        movw    %cx, %ss:FRAME_CX(%ebx)
        movw    %dx, %ss:FRAME_DX(%ebx)
        movw    %si, %ss:FRAME_SI(%ebx)
        movw    %di, %ss:FRAME_DI(%ebx)
        movw    %bp, %ss:FRAME_BP(%ebx)
        movw    %es, %ss:FRAME_ES(%ebx)
        .endm

        .text
        .globl  frame_call
frame_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushfw
        # SP: flags 0, es 2, ds 4, edi 6, esi 10, ebx 14, ebp 18, return 22, then the
        # arguments: frame 26, target 30, as_interrupt 34.
        movl    26(%esp), %ebx
        pushl   30(%esp)
        pushl   %ebx
        # SP: frame 0, target 4, our flags 8; as_interrupt at 42.
        cmpl    $0, 42(%esp)
        je      1f
        pushfw
        popw    %ax
        andw    $~STATUS_FLAGS, %ax
        movw    FRAME_FLAGS(%ebx), %cx
        andw    $STATUS_FLAGS, %cx
        orw     %cx, %ax
        pushw   %ax
        call_with 6, 1
        jmp     2f
1:      call_with 4, 0
2:      addl    $8, %esp
        popfw
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
