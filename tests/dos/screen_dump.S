# SCRDUMP.COM, for the tests only: writes a text screen to the file named on its command line,
# STANDIN.COM's copy when that is resident, else the screen as it is now. The file holds the
# 80 x 25 cells as text memory has them (character, attribute: 4000 bytes), then the BIOS's
# cursor of page 0 at that moment: column, row (0040:0050h), end line, start line (0040:0060h).
# One line on standard output says which screen it was; status 0 when the file is written.
#   SCRDUMP FILE
#
# Plain assembler, not the DOS runtime: the screens that check the runtime's program must not
# depend on it.
        .code16

        .set    SCREEN_BYTES, 4000
        .set    DUMP_BYTES, 4004
        .set    PRIVATE_CALL, 0x5A53    # STANDIN.COM's (tests/dos/stand_in_driver.S)
        .set    PRIVATE_ANSWER, 0x535A
        .set    BDA_SEGMENT, 0x0040
        .set    BDA_VIDEO_MODE, 0x49
        .set    BDA_CURSOR_PAGE0, 0x50
        .set    BDA_CURSOR_SHAPE, 0x60
        .set    TAIL_LENGTH, 0x80
        .set    TAIL_TEXT, 0x81

        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        # The file name: the first word of the command tail, made a NUL-terminated string.
        mov     $TAIL_TEXT, %si
        xor     %bx, %bx
        mov     TAIL_LENGTH, %bl
        movb    $0, TAIL_TEXT(%bx)
1:      cmpb    $' ', (%si)
        jne     2f
        inc     %si
        jmp     1b
2:      cmpb    $0, (%si)
        je      usage
        mov     %si, %di
3:      mov     (%di), %al
        cmp     $0, %al
        je      4f
        cmp     $' ', %al
        je      4f
        cmp     $'\r', %al
        je      4f
        inc     %di
        jmp     3b
4:      movb    $0, (%di)
        mov     %si, file_name

        # STANDIN.COM's copy, if it answers; the live screen otherwise.
        mov     $0x3533, %ax
        int     $0x21
        mov     %es, %ax
        or      %bx, %ax
        jz      live
        mov     $PRIVATE_CALL, %ax
        int     $0x33
        cmp     $PRIVATE_ANSWER, %ax
        jne     live
        cmp     $DUMP_BYTES, %cx
        jne     live
        push    %ds
        push    %es
        pop     %ds
        mov     %dx, %si
        mov     $dump, %di
        push    %cs
        pop     %es
        mov     $DUMP_BYTES, %cx
        rep movsb
        pop     %ds
        mov     $from_copy, %dx
        jmp     write

live:
        push    %ds
        mov     $BDA_SEGMENT, %ax
        mov     %ax, %ds
        mov     BDA_VIDEO_MODE, %al
        and     $0x7F, %al
        mov     $0xB800, %bx
        cmp     $7, %al
        jne     1f
        mov     $0xB000, %bx
1:      push    %cs
        pop     %es
        mov     $dump + SCREEN_BYTES, %di
        mov     BDA_CURSOR_PAGE0, %ax
        stosw
        mov     BDA_CURSOR_SHAPE, %ax
        stosw
        mov     %bx, %ds
        xor     %si, %si
        mov     $dump, %di
        mov     $SCREEN_BYTES, %cx
        rep movsb
        pop     %ds
        mov     $from_screen, %dx

write:
        push    %dx
        mov     $0x3C00, %ax            # create
        xor     %cx, %cx
        mov     file_name, %dx
        int     $0x21
        jc      cannot_write
        mov     %ax, %bx
        mov     $0x40, %ah              # write
        mov     $DUMP_BYTES, %cx
        mov     $dump, %dx
        int     $0x21
        jc      cannot_write
        cmp     $DUMP_BYTES, %ax
        jne     cannot_write
        mov     $0x3E, %ah              # close
        int     $0x21
        jc      cannot_write
        pop     %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

cannot_write:
        mov     $no_file, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

usage:
        mov     $usage_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C02, %ax
        int     $0x21

        .section .rodata
from_copy:
        .ascii  "SCRDUMP: STANDIN's copy of the last poll.\r\n$"
from_screen:
        .ascii  "SCRDUMP: the live screen.\r\n$"
no_file:
        .ascii  "SCRDUMP: cannot write the file.\r\n$"
usage_text:
        .ascii  "usage: SCRDUMP FILE\r\n$"

        .data
        .balign 2
file_name:
        .word   0

        .bss
dump:
        .space  DUMP_BYTES

        .section .note.GNU-stack, "", @progbits
