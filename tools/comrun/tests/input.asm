; The input services: AH=01h (echo), 08h, 06h with DL=FF twice, once with ZF set before
; and once with ZF clear, then AH=01h again. AL and ZF (as AH & 40h) go into the frame.
        org 0x100
        jmp near main
main:   push bp
        mov bp, sp
        sub sp, strict word 8
        mov ah, 01h
        int 21h
        mov [bp-8], al
        mov ah, 08h
        int 21h
        mov [bp-7], al
        cmp al, al              ; ZF set
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        mov [bp-6], al
        lahf
        and ah, 40h
        mov [bp-5], ah
        or sp, sp               ; ZF clear
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        mov [bp-4], al
        lahf
        and ah, 40h
        mov [bp-3], ah
        mov ah, 01h
        int 21h
        mov [bp-2], al
        mov sp, bp
        pop bp
        ret 0
