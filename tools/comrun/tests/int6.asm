; INT 6, the instruction: an unsupported interrupt, not an invalid opcode.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        times 0x20-($-$$) nop
        int 6
        int 20h
