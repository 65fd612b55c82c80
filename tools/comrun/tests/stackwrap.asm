; SP = 2 in segment 2000, then PUSHA takes 16 bytes: the stack wraps below offset 0, a
; stack overflow at 1000:0120.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov ax, 2000h
        mov ss, ax
        mov sp, 2
        times 0x20-($-$$) nop
        pusha
        int 20h
