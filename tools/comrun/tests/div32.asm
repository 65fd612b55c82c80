; 32-bit DIV by zero, as REAL code could: divide error at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        xor ebx, ebx
        mov eax, 1
        xor edx, edx
        times 0x20-($-$$) nop  ; the culprit at 0120
        div ebx
        int 20h
