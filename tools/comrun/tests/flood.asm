; Writes the 4 bytes "ABC", CR at DS:0200 with INT 21h AH=40h for ever.
        org 0x100
        mov word [0x200], 'AB'
        mov word [0x202], 0x0D43
again:  mov ah, 40h
        mov bx, 1
        mov cx, 4
        mov dx, 0x200
        int 21h
        jmp short again
