# Start-up of a .COM program. DOS has loaded it at 100h with CS = DS = ES = SS = its program
# segment prefix; the code from here to the 386 check is 8086 code, since everything after it
# carries 32-bit operand and address prefixes.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        # Only the jump has to be at 100h: a resident program's linker script may place the rest,
        # which runs once, past the part that stays in memory.
        jmp     start_rest

        .section .text.start.rest, "ax", @progbits
start_rest:
        cld
        # An 8086 keeps FLAGS bits 12-15 set, a 286 in real mode keeps them clear; a 386 lets
        # the program change them.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lno_386
        mov     %cx, %ax
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0xF000, %ax
        jz      .Lno_386

        # The memory DOS gave the program: the word at PSP:0002h is the segment past its block.
        mov     0x0002, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $__paragraphs_needed, %ax
        jb      .Lno_memory

        # A math coprocessor, before the first floating-point instruction, for a program whose
        # linker script asks for one (__needs_fpu): after FNINIT the status word reads 0 and the
        # control word 037Fh. With none, the no-wait forms change nothing in memory.
        mov     $__needs_fpu, %ax
        test    %ax, %ax
        jz      .Lfpu_done
        fninit
        movw    $0x5A5A, fpu_probe
        fnstsw  fpu_probe
        cmpb    $0, fpu_probe
        jne     .Lno_fpu
        fnstcw  fpu_probe
        mov     fpu_probe, %ax
        and     $0x103F, %ax
        cmp     $0x003F, %ax
        jne     .Lno_fpu
        # Results rounded to double precision, as the program's figures are computed elsewhere;
        # every exception masked.
        fldcw   fpu_control
.Lfpu_done:

        movl    $__stack_top, %esp
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb

        # Constructors of static objects, if the program has any.
        mov     $__init_array_start, %si
.Linit:
        cmp     $__init_array_end, %si
        jae     .Linit_done
        calll   *(%si)
        add     $4, %si
        jmp     .Linit
.Linit_done:
        calll   dos_start

.Lno_386:
        mov     $.Lmsg_386, %dx
        jmp     .Lrefuse
.Lno_memory:
        mov     $.Lmsg_memory, %dx
        jmp     .Lrefuse
.Lno_fpu:
        mov     $.Lmsg_fpu, %dx
.Lrefuse:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

.Lmsg_386:
        .ascii  "This program needs a 386 or later.\r\n$"
.Lmsg_memory:
        .ascii  "Not enough memory to run this program.\r\n$"
.Lmsg_fpu:
        .ascii  "This program needs a math coprocessor (a 387, or a 486DX or later).\r\n$"

        .data
        .balign 2
fpu_probe:
        .word   0
fpu_control:
        .word   0x027F

        .section .note.GNU-stack, "", @progbits
