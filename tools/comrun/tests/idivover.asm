; IDIV of -32768 by -1, whose quotient does not fit: divide error at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 8000h
        cwd
        mov bx, -1
        times 0x20-($-$$) nop  ; the culprit at 0120
        idiv bx
        int 20h
