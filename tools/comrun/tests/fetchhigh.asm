; A far jump to FFFF:0010, beyond 1 MiB: the fetch faults at FFFF:0010.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept

        times 0x20-($-$$) nop  ; the culprit at 0120
        jmp 0FFFFh:0010h
        int 20h
