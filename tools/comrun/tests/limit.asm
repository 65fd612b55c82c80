; An endless loop of four instructions that prints A with its third:
; 0100 mov dl,'A'  0102 mov ah,2  0104 int 21h  0106 jmp 0100.
        org 0x100
again:  mov dl, 'A'
        mov ah, 02h
        int 21h
        jmp short again
