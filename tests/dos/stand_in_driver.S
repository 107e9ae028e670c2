# STANDIN.COM, for the tests only: a resident program that stands in front of another INT 33h
# driver (DOSBox's) and answers as the vendor's driver in its default PS/2 mode answers where the
# test program tells the two apart, and keeps a copy of the text screen for SCRDUMP.COM.
#
# INT 33h:
#   00h    reset: the driver behind it resets, then BX=0002h (two buttons), CX=0004h (PS/2
#          mode), DX=0800h (version 8.00); AX as that driver answered it
#   03h    position and buttons: the text screen and the BIOS's cursor are copied first (as
#          SCRDUMP.COM writes them: the 4000 bytes of text memory, then the cursor's column and
#          row of page 0 and its end and start lines); then the driver behind it answers, and in
#          a text mode CX and DX are truncated to their cell, as the vendor's driver reports
#          them (DOSBox's reports the pixel: a centred cursor reads Y=100, not 96)
#   7Fh    identification: ES:DX at the text "ZEMMOUSE80"
#   5A53h  private: AX=535Ah, ES:DX at the copy, CX its 4004 bytes, BX = the polls (03h
#          calls) so far, at most FFFFh
#   others go on to the driver behind it, registers untouched.
# INT 21h:
#   0Bh    key status: "no key" until the program has polled the mouse twice, so that a key
#          waiting in redirected standard input (where DOS reports a key at once) lets the main
#          loop draw its POSITION values before the key ends it; then DOS answers
#   others go on to DOS.
#
# The handlers run on the caller's stack with the caller's DS and ES (the program issues 7Fh
# with both 0): their data is reached through CS.
        .code16

        .set    SCREEN_BYTES, 4000
        .set    COPY_BYTES, 4004
        .set    HOLD_POLLS, 2
        .set    PRIVATE_CALL, 0x5A53
        .set    PRIVATE_ANSWER, 0x535A
        .set    BDA_SEGMENT, 0x0040
        .set    BDA_VIDEO_MODE, 0x49
        .set    BDA_COLUMNS, 0x4A
        .set    BDA_CURSOR_PAGE0, 0x50
        .set    BDA_CURSOR_SHAPE, 0x60

        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        mov     $0x3533, %ax            # the driver there now
        int     $0x21
        mov     %bx, old_int33
        mov     %es, old_int33 + 2
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old_int21
        mov     %es, old_int21 + 2
        mov     $int33, %dx             # DS is this program's segment
        mov     $0x2533, %ax
        int     $0x21
        mov     $int21, %dx
        mov     $0x2521, %ax
        int     $0x21
        mov     $installed, %dx
        mov     $0x09, %ah
        int     $0x21
        # Everything up to the end of the zeroed data stays, the program segment prefix included.
        mov     $__bss_end + 15, %dx
        shr     $4, %dx
        mov     $0x3100, %ax
        int     $0x21

installed:
        .ascii  "STANDIN: resident in front of the INT 33h driver.\r\n$"

        .text
int33:
        cmp     $0x0000, %ax
        je      reset
        cmp     $0x0003, %ax
        je      position
        cmp     $0x007F, %ax
        je      identify
        cmp     $PRIVATE_CALL, %ax
        je      private_call
        ljmpw   *%cs:old_int33

reset:
        pushf
        lcallw  *%cs:old_int33
        mov     $0x0002, %bx
        mov     $0x0004, %cx
        mov     $0x0800, %dx
        iret

position:
        call    capture
        pushf
        lcallw  *%cs:old_int33
        push    %ds
        push    %ax
        mov     $BDA_SEGMENT, %ax
        mov     %ax, %ds
        mov     BDA_VIDEO_MODE, %al
        and     $0x7F, %al
        cmp     $3, %al
        jbe     1f
        cmp     $7, %al
        jne     3f
1:      and     $0xFFF8, %dx            # 8 scan lines a row
        cmpw    $40, BDA_COLUMNS        # 16 pixels a column in a 40-column mode, else 8
        ja      2f
        and     $0xFFF0, %cx
        jmp     3f
2:      and     $0xFFF8, %cx
3:      pop     %ax
        pop     %ds
        iret

identify:
        push    %cs
        pop     %es
        mov     $signature, %dx
        iret

private_call:
        push    %cs
        pop     %es
        mov     $screen_copy, %dx
        mov     $COPY_BYTES, %cx
        mov     %cs:polls, %bx
        mov     $PRIVATE_ANSWER, %ax
        iret

# The text screen (B000h in mode 7, else B800h) and the cursor into screen_copy; the poll
# counted. Every register and the flags kept.
capture:
        pushf
        push    %ds
        push    %es
        push    %si
        push    %di
        push    %cx
        push    %ax
        cmpw    $0xFFFF, %cs:polls
        je      1f
        incw    %cs:polls
1:      cld
        push    %cs
        pop     %es
        mov     $BDA_SEGMENT, %ax
        mov     %ax, %ds
        mov     $screen_copy + SCREEN_BYTES, %di
        mov     BDA_CURSOR_PAGE0, %ax
        stosw
        mov     BDA_CURSOR_SHAPE, %ax
        stosw
        mov     BDA_VIDEO_MODE, %al
        and     $0x7F, %al
        mov     $0xB800, %si
        cmp     $7, %al
        jne     2f
        mov     $0xB000, %si
2:      mov     %si, %ds
        xor     %si, %si
        mov     $screen_copy, %di
        mov     $SCREEN_BYTES / 2, %cx
        rep movsw
        pop     %ax
        pop     %cx
        pop     %di
        pop     %si
        pop     %es
        pop     %ds
        popf
        ret

int21:
        cmp     $0x0B, %ah
        jne     1f
        cmpw    $HOLD_POLLS, %cs:polls
        jae     1f
        mov     $0x00, %al
        iret
1:      ljmpw   *%cs:old_int21

        .section .rodata
signature:
        .asciz  "ZEMMOUSE80"

        .data
        .balign 2
old_int33:
        .word   0, 0
old_int21:
        .word   0, 0
polls:
        .word   0

        .bss
        .balign 2
screen_copy:
        .space  COPY_BYTES

        .section .note.GNU-stack, "", @progbits
