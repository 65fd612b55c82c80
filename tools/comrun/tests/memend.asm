; Fills FFFF:0000 .. 000F, the last 16 bytes of the 1 MiB, with NOPs and jumps there: all of
; them run, and the fetch at FFFF:0010 (100000h) faults.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 0FFFFh
        mov es, ax
        xor di, di
        mov cx, 16
        mov al, 90h
        rep stosb
        times 0x20-($-$$) nop
        jmp 0FFFFh:0000h
