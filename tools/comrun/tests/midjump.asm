; A jump into the middle of mov ax, 0E8FFh lands on FF E8 (jmp far with a register
; operand): an invalid opcode at 1000:0121.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        jmp short 0x121
        times 0x20-($-$$) nop
        mov ax, 0E8FFh          ; B8 FF E8 at 0120
        int 20h
