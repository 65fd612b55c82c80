; FF D8 (call far with a register operand), an invalid opcode at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept

        times 0x20-($-$$) nop  ; the culprit at 0120
        db 0FFh, 0D8h
        int 20h
