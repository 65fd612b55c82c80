; BOUND with AX = 0 outside the bounds 5..6: exception 5 at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        xor ax, ax
        times 0x20-($-$$) nop
        bound ax, [bounds]
        int 20h
bounds: dw 5, 6
