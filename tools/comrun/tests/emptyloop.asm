; AH=09h with an empty string and AH=40h with CX = 0, for ever: each call costs nothing.
        org 0x100
        mov byte [0x200], '$'
again:  mov ah, 09h
        mov dx, 0x200
        int 21h
        mov ah, 40h
        mov bx, 1
        xor cx, cx
        int 21h
        jmp short again
