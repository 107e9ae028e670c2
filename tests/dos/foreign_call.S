# void foreign_call(void): for SELFTEST.COM, enters one of the runtime's far entries the way a
# driver or an interrupt reaches it, with nothing of the program's own state left: every
# register (SS:ESP included) as foreign_in has it, the direction flag set, then a far call
# (foreign_kind 0, LCALL through foreign_target) or INT 61h (foreign_kind 1). Right after the
# return every register and the flags go into foreign_out; then the program's own state comes
# back and the function returns as compiled code expects (cdecl, EBX ESI EDI EBP kept, DS ES SS
# the program's, direction flag clear).
#
# ForeignRegs, as runtime_selftest.cpp lays it out: eax 0, ebx 4, ecx 8, edx 12, esi 16,
# edi 20, ebp 24, esp 28, ss 32, ds 34, es 36, fs 38, gs 40, flags 42.
        .code16
        .text
        .globl  foreign_call
foreign_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    %esp, saved_esp
        movw    %ss, saved_ss

        movw    foreign_in + 38, %fs
        movw    foreign_in + 40, %gs
        movw    foreign_in + 36, %es
        movw    foreign_in + 32, %ss    # the next instruction runs before any interrupt
        movl    foreign_in + 28, %esp
        movw    foreign_in + 34, %ds    # from here the program's data through CS only
        movl    %cs:foreign_in + 0, %eax
        movl    %cs:foreign_in + 4, %ebx
        movl    %cs:foreign_in + 8, %ecx
        movl    %cs:foreign_in + 12, %edx
        movl    %cs:foreign_in + 16, %esi
        movl    %cs:foreign_in + 20, %edi
        movl    %cs:foreign_in + 24, %ebp
        std
        cmpw    $0, %cs:foreign_kind
        jne     1f
        lcallw  *%cs:foreign_target
        jmp     2f
1:      int     $0x61
2:      pushfw
        popw    %cs:foreign_out + 42
        movl    %eax, %cs:foreign_out + 0
        movl    %ebx, %cs:foreign_out + 4
        movl    %ecx, %cs:foreign_out + 8
        movl    %edx, %cs:foreign_out + 12
        movl    %esi, %cs:foreign_out + 16
        movl    %edi, %cs:foreign_out + 20
        movl    %ebp, %cs:foreign_out + 24
        movl    %esp, %cs:foreign_out + 28
        movw    %ss, %cs:foreign_out + 32
        movw    %ds, %cs:foreign_out + 34
        movw    %es, %cs:foreign_out + 36
        movw    %fs, %cs:foreign_out + 38
        movw    %gs, %cs:foreign_out + 40

        movw    %cs:saved_ss, %ss
        movl    %cs:saved_esp, %esp
        cld
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .bss
        .balign 4
saved_esp:
        .space  4
saved_ss:
        .space  2

        .section .note.GNU-stack, "", @progbits
