; Runs three million instructions in segment 1010 (the same bytes, seen from CS = 1010), so
; that several engines in a row must resume at 1010:IP; then writes 'k' and ends with 7.
        org 0x100
        jmp 1010h:(inner - 0x100)
inner:  mov ecx, 1500000
again:  dec ecx
        jnz again
        mov ah, 02h
        mov dl, 'k'
        int 21h
        mov ax, 4C07h
        int 21h
