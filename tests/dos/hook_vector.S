# HOOK.COM, for the tests only: a resident program loaded after the mouse driver that hooks one
# of its vectors, as any later resident program may, and passes every call on to the routine
# that was there, registers untouched.
#   HOOK 33   INT 33h; besides, each 03h call (position and buttons) first copies the text screen
#             and the BIOS's cursor for SCRDUMP.COM, and the private call 5A53h answers with the
#             copy, both as STANDIN.COM does (tests/dos/stand_in_driver.S)
#   HOOK 10   INT 10h
# One line on standard output; status 0 when resident, 2 for a missing or unknown word (nothing
# hooked then).
#
# The handlers run on the caller's stack with the caller's DS and ES: their data is reached
# through CS.
        .code16

        .set    SCREEN_BYTES, 4000
        .set    COPY_BYTES, 4004
        .set    PRIVATE_CALL, 0x5A53
        .set    PRIVATE_ANSWER, 0x535A
        .set    BDA_SEGMENT, 0x0040
        .set    BDA_VIDEO_MODE, 0x49
        .set    BDA_CURSOR_PAGE0, 0x50
        .set    BDA_CURSOR_SHAPE, 0x60
        .set    TAIL_TEXT, 0x81

        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        # The word: two characters after the spaces, then the end of the tail or a space.
        mov     $TAIL_TEXT, %si
1:      lodsb
        cmp     $' ', %al
        je      1b
        mov     %al, %ah
        lodsb
        xchg    %al, %ah                # AL the first character, AH the second
        mov     (%si), %bl
        cmp     $'\r', %bl
        je      2f
        cmp     $' ', %bl
        jne     usage
2:      cmp     $('3' | '3' << 8), %ax
        je      hook33
        cmp     $('1' | '0' << 8), %ax
        je      hook10
usage:
        mov     $usage_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C02, %ax
        int     $0x21

hook33:
        mov     $0x33, %al
        mov     $int33, %dx
        mov     $hooked33, %bx
        jmp     hook
hook10:
        mov     $0x10, %al
        mov     $int10, %dx
        mov     $hooked10, %bx
hook:
        push    %bx
        push    %dx
        push    %ax
        mov     $0x35, %ah              # the routine there now
        int     $0x21
        mov     %bx, old_vector
        mov     %es, old_vector + 2
        pop     %ax
        pop     %dx
        mov     $0x25, %ah              # DS is this program's segment
        int     $0x21
        pop     %dx
        mov     $0x09, %ah
        int     $0x21
        # Everything up to the end of the zeroed data stays, the program segment prefix included.
        mov     $__bss_end + 15, %dx
        shr     $4, %dx
        mov     $0x3100, %ax
        int     $0x21

        .section .rodata
usage_text:
        .ascii  "HOOK: give the vector to hook, 33 (INT 33h) or 10 (INT 10h).\r\n$"
hooked33:
        .ascii  "HOOK: INT 33h hooked.\r\n$"
hooked10:
        .ascii  "HOOK: INT 10h hooked.\r\n$"

        .text
int33:
        cmp     $0x0003, %ax
        jne     1f
        call    capture
1:      cmp     $PRIVATE_CALL, %ax
        je      private_call
int10:
        ljmpw   *%cs:old_vector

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

        .data
        .balign 2
old_vector:
        .word   0, 0
polls:
        .word   0

        .bss
        .balign 2
screen_copy:
        .space  COPY_BYTES

        .section .note.GNU-stack, "", @progbits
