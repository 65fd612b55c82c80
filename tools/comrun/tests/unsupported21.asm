; INT 21h AH=3Dh (open a file) is not offered: unsupported at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ah, 3Dh
        mov dx, 0
        times 0x20-($-$$) nop  ; the culprit at 0120
        int 21h
        int 20h
