; AH=09h on a string with no '$' anywhere in the segment: fault at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov dx, 0200h
        mov ah, 09h
        times 0x20-($-$$) nop  ; the culprit at 0120
        int 21h
        int 20h
