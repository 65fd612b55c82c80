; 65,536 turns of a two-instruction loop, 1 + 131,072 + 2 = 131,075 instructions in all, then exit code 3.
        org 0x100
        xor cx, cx
again:  dec cx
        jnz again
        mov ax, 4C03h
        int 21h
