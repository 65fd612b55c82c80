; A call that calls itself, a word pushed each time: SP falls four bytes a turn from FFFE
; until the call at 0121 would take it to 0122, into the image (0100..0123): a stack
; overflow at 1000:0121.
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        times 0x20-($-$$) nop
again:  push ax                 ; 0120
        call again              ; 0121
