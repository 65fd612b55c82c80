; Prints x and ends through INT 21h AH=4Ch with exit code 42.
        org 0x100
        mov ah, 02h
        mov dl, 'x'
        int 21h
        mov ax, 4C2Ah
        int 21h
        mov dl, 'y'             ; never reached
        int 21h
