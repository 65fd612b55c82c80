; Sets the trap flag: the debug exception after the next instruction is no INT 1 service,
; a fault at the instruction that trapped (1000:0120).
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        pushf
        pop ax
        or ah, 1
        push ax
        times 0x1F-($-$$) nop
        popf                    ; at 011F: TF takes effect after the next instruction
        nop                     ; 0120 traps
        int 20h
