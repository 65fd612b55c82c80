; FF D8 reached in segment 1010 (the image's bytes, seen from CS = 1010): an invalid opcode
; at 1010:0020, the offset within that segment.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        jmp 1010h:(inner - 0x100)
        times 0x20-($-$$) nop
inner:  db 0FFh, 0D8h           ; 0120, 1010:0020
        int 20h
