; call rel32 with an operand-size prefix to 1000:1234579E: the target lies beyond the
; segment, a general protection fault at the call itself.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        times 0x20-($-$$) nop
        db 66h, 0E8h, 78h, 56h, 34h, 12h
        int 20h
