; OUT to port 60h: no port is reached, unsupported at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov dx, 60h
        times 0x20-($-$$) nop  ; the culprit at 0120
        out dx, al
        int 20h
