; Ends through INT 20h with AL = 9: the exit code is 0 all the same.
        org 0x100
        mov ah, 02h
        mov dl, 'z'
        int 21h
        mov ax, 0009h
        int 20h
        mov ah, 02h             ; never reached
        mov dl, 'y'
        int 21h
