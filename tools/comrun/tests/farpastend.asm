; Copies NOPs to 2000:FFF0 .. FFFF and jumps there far: execution runs past the end of
; segment 2000, a fault at 2000:0000.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 2000h
        mov es, ax
        mov di, 0FFF0h
        mov cx, 16
        mov al, 90h
        rep stosb
        jmp 2000h:0FFF0h
