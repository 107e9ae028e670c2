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

# int regs_call(const REGS* in, REGS* out, SREGS* seg, FarPtr target): int86x's call of target as
# INT n reaches it, straight from and into the program's register blocks (runtime.h): AX..DI from
# in, BP zero, DS and ES from seg; the caller's flags with the status bits clear pushed, IF
# cleared; what the callee returns into out (its flags and carry included) and seg, and AX as
# the result. `in` is read whole before `out`, which may be the same block, is written. Without
# a frame in between, each call stores half as much as frame_call would.
        .set    REGS_AX, 0
        .set    REGS_BX, 2
        .set    REGS_CX, 4
        .set    REGS_DX, 6
        .set    REGS_SI, 8
        .set    REGS_DI, 10
        .set    REGS_CFLAG, 12
        .set    REGS_FLAGS, 14
        .set    SREGS_ES, 0
        .set    SREGS_DS, 6

        # A section of its own: the resident code never calls it (dos/zemmouse/load_only.ld).
        .section .text.regs_call, "ax", @progbits
        .globl  regs_call
regs_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushfw
        # SP: flags 0, es 2, ds 4, edi 6, esi 10, ebx 14, ebp 18, return 22, then the
        # arguments: in 26, out 30, seg 34, target 38.
        movl    26(%esp), %ebx
        movl    34(%esp), %ecx
        pushfw
        popw    %ax
        andw    $~STATUS_FLAGS, %ax
        pushw   %ax
        # SP: the callee's flags 0; target at 40.
        movw    %ss:SREGS_ES(%ecx), %es
        pushw   %ss:SREGS_DS(%ecx)
        movw    %ss:REGS_AX(%ebx), %ax
        movw    %ss:REGS_CX(%ebx), %cx
        movw    %ss:REGS_DX(%ebx), %dx
        movw    %ss:REGS_SI(%ebx), %si
        movw    %ss:REGS_DI(%ebx), %di
        xorw    %bp, %bp
        movw    %ss:REGS_BX(%ebx), %bx
        popw    %ds
        cli
        lcallw  *40(%esp)
        # The callee's IRET has taken its flags: SP is back at our flags.
        pushfw
        pushw   %ds
        pushw   %bx
        # SP: bx 0, ds 2, flags 4, our flags 6; out at 36, seg at 40.
        movl    %ss:36(%esp), %ebx
        movw    %ax, %ss:REGS_AX(%ebx)
        popw    %ss:REGS_BX(%ebx)
        movw    %cx, %ss:REGS_CX(%ebx)
        movw    %dx, %ss:REGS_DX(%ebx)
        movw    %si, %ss:REGS_SI(%ebx)
        movw    %di, %ss:REGS_DI(%ebx)
        # SP: ds 0, flags 2; seg at 38.
        movl    %ss:38(%esp), %ecx
        popw    %ss:SREGS_DS(%ecx)
        movw    %es, %ss:SREGS_ES(%ecx)
        popw    %ax
        movw    %ax, %ss:REGS_FLAGS(%ebx)
        andw    $1, %ax
        movw    %ax, %ss:REGS_CFLAG(%ebx)
        movzwl  %ss:REGS_AX(%ebx), %eax
        popfw
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
