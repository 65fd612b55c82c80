; INT 0, the instruction: DOS answers it as a divide error, at the INT instruction.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        times 0x20-($-$$) nop
        int 0
        int 20h
