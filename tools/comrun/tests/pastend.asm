; Fills 1000:FFF0 .. FFFF with NOPs and jumps there: straight-line execution runs past the end
; of the segment, a fault at 1000:0000.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov di, 0FFF0h
        mov cx, 16
        mov al, 90h
        rep stosb
        jmp near 0FFF0h
