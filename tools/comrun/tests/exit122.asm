; Ends with its own exit code 122, which is also comrun's status for the instruction limit.
        org 0x100
        mov ax, 4C7Ah
        int 21h
