; UD2, an invalid opcode: fault at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept

        times 0x20-($-$$) nop  ; the culprit at 0120
        ud2
        int 20h
