; Writes FF D8 over the two NOPs right after the store, which then run: an invalid opcode
; at 1000:0126.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        times 0x20-($-$$) nop
        mov word [0x126], 0D8FFh   ; C7 06 26 01 FF D8 at 0120
        nop
        nop
        int 20h
