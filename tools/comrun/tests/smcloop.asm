; Rewrites the immediate of the next instruction on every turn, for ever: the translation
; cache would grow without bound in one engine.
        org 0x100
again:  inc byte [patch + 1]
patch:  mov al, 0
        jmp short again
