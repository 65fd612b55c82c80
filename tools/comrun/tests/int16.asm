; INT 16h (keyboard) is not offered at all: unsupported at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ah, 0
        times 0x20-($-$$) nop  ; the culprit at 0120
        int 16h
        int 20h
