; A program that keeps its stack inside its own image (SP = 0180) and starts at SP = 0
; in segment 2000 too: neither is a stack overflow. Writes "ok" and ends with 0.
        org 0x100
        mov sp, 0180h
        mov dl, 'o'
        call put
        mov ax, 2000h
        mov ss, ax
        xor sp, sp
        mov dl, 'k'
        call put                ; the return address goes to 2000:FFFE
        int 20h
put:    mov ah, 02h
        int 21h
        ret
        times 0x100-($-$$) db 0 ; the image runs to 0200, past the stack's top
