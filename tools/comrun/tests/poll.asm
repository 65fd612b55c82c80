; Asks AH=06h DL=FFh for a key until one has come (ZF clear), counting the empty answers in
; SI, then writes the key and 'w' if it had to wait, and ends.
        org 0x100
        xor si, si
again:  mov ah, 06h
        mov dl, 0FFh
        int 21h
        jnz got
        inc si
        jmp again
got:    mov dl, al
        mov ah, 02h
        int 21h
        test si, si
        jz done
        mov dl, 'w'
        int 21h
done:   mov ax, 4C00h
        int 21h
