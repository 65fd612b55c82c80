; mov cr0, eax: a write to a control register is not offered.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        xor eax, eax
        times 0x20-($-$$) nop
        mov cr0, eax
        int 20h
