; Writes int 21h into the last two bytes of the segment and jumps there with AH=4Ch: the
; service is served there as anywhere else, and the program ends with its code 7.
        org 0x100
        mov word [0FFFEh], 21CDh
        mov ax, 4C07h
        jmp near 0FFFEh
