; The main program ends through INT 21h AH=4Ch with exit code 1 and never reaches its
; exit code: the frame is taken at the end of the run. bp-4 holds BEEF, bp-2 holds 1.
        org 0x100
        jmp near main
main:   push bp
        mov bp, sp
        sub sp, strict word 4
        mov word [bp-4], 0BEEFh
        mov word [bp-2], 1
        mov ax, 4C01h
        int 21h
        mov sp, bp
        pop bp
        ret 0
