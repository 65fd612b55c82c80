; mov bl, [eax] with EAX = 10000h: offset 00010000 lies beyond the segment, a general
; protection fault at 1000:0120 (a real 386 in real mode faults there too).
        org 0x100
        mov ah, 02h
        mov dl, 's'
        int 21h                 ; output before the stop is kept
        mov eax, 10000h
        times 0x20-($-$$) nop
        mov bl, [eax]
        int 20h
