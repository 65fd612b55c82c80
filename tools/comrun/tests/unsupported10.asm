; INT 10h AH=00h (set video mode) is not offered: unsupported at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 0003h
        times 0x20-($-$$) nop  ; the culprit at 0120
        int 10h
        int 20h
