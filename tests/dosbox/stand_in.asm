; A stand-in for the toolkit's DOS programs (VALTOR, MIRRA), for the tests that
; run korvel +G and +R through DOSBox. Assembled as a .COM file:
;   nasm -f bin -DTAG='"VALTOR"' -DNEEDS='".DAT"' -DLEVEL=0 -o VALTOR.COM stand_in.asm
; It shows "TAG got ARGUMENT", writes the argument to TAG.TXT in the current
; folder, and ends with errorlevel LEVEL; when ARGUMENT plus NEEDS (GAME.DAT)
; is not in the current folder it says so and ends with errorlevel 2 instead.
        cpu     8086
        org     100h

%ifndef TAG
%define TAG "STAND"
%endif
%ifndef NEEDS
%define NEEDS ".DAT"
%endif
%ifndef LEVEL
%define LEVEL 0
%endif

start:
        ; The command tail: its length at 80h, its text from 81h.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.blank: jcxz    .tail
        cmp     byte [si], ' '
        jne     .tail
        inc     si
        dec     cx
        jmp     .blank
.tail:  mov     [argument], si
        mov     [length], cx

        mov     dx, tag
        mov     cx, tag_length
        call    show
        mov     dx, [argument]
        mov     cx, [length]
        call    show
        mov     dx, line_end
        mov     cx, 2
        call    show

        ; TAG.TXT holds the argument.
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, log_name
        int     21h
        jc      .check
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [length]
        mov     dx, [argument]
        int     21h
        mov     ah, 3Eh
        int     21h

        ; The file it needs: the argument and NEEDS.
.check: mov     si, [argument]
        mov     di, needed_name
        mov     cx, [length]
        cld
        rep movsb
        mov     si, needs
        mov     cx, needs_length
        rep movsb
        mov     ax, 3D00h
        mov     dx, needed_name
        int     21h
        jc      .missing
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h + LEVEL
        int     21h

.missing:
        mov     dx, missing
        mov     cx, missing_length
        call    show
        mov     ax, 4C02h
        int     21h

; Writes CX bytes from DX to standard output.
show:   mov     ah, 40h
        mov     bx, 1
        int     21h
        ret

tag:            db      TAG, " got "
tag_length      equ     $ - tag
line_end:       db      13, 10
missing:        db      "no ", NEEDS, " file", 13, 10
missing_length  equ     $ - missing
log_name:       db      TAG, ".TXT", 0
needs:          db      NEEDS, 0
needs_length    equ     $ - needs
argument:       dw      0
length:         dw      0
needed_name:       times 140 db 0
