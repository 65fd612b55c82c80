; Prints "Привет, мир" in CP866 and a line end.
        org 0x100
        mov ah, 40h
        mov bx, 1
        mov cx, len
        mov dx, text
        int 21h
        int 20h
text:   db 8Fh, 0E0h, 0A8h, 0A2h, 0A5h, 0E2h, ', ', 0ACh, 0A8h, 0E0h, 0Dh, 0Ah
len     equ $ - text
