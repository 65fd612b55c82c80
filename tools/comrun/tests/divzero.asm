; DIV by zero: divide error at the DIV, 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        xor bx, bx
        mov ax, 1
        cwd
        times 0x20-($-$$) nop  ; the culprit at 0120
        div bx
        int 20h
