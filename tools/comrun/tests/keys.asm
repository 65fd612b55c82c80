; Reads keys with AH=08h and writes the code of each in hex and a space; ends after a CR
; (Enter), with the number of keys read as its exit code.
        org 0x100
        xor si, si
next:   mov ah, 08h
        int 21h
        inc si
        mov bl, al
        mov cl, 4
        shr al, cl
        call digit
        mov al, bl
        and al, 0Fh
        call digit
        mov ah, 02h
        mov dl, ' '
        int 21h
        cmp bl, 0Dh
        jne next
        mov ax, si
        mov ah, 4Ch
        int 21h
digit:  add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov dl, al
        mov ah, 02h
        int 21h
        ret
