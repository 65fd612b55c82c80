; A read at FFFF:0010, the first byte beyond 1 MiB: fault at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 0FFFFh
        mov es, ax
        times 0x20-($-$$) nop  ; the culprit at 0120
        mov al, [es:0010h]
        int 20h
