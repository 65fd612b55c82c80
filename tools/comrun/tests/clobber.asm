; The main program's ret 0 is sent to code that overwrites the frame before the program ends,
; so the frame seen must be the one at the return: A at bp-2 is 7 there and FFFF after it.
        org 0x100
        jmp near main
after:  mov word [0FFFAh], 0FFFFh       ; the main BP is FFFC: bp-2 is FFFA
        int 20h
main:   push bp
        mov bp, sp
        sub sp, strict word 2
        mov word [bp-2], 7
        mov word [bp+2], after          ; the word ret 0 takes: `after`, not the PSP
        mov sp, bp
        pop bp
        ret 0
