; A program shaped as the compiler writes one: the head's jump, copyBytes, a constant, a
; procedure that sets variables of the main program through its static link, and the main
; program with A: INTEGER at bp-2, R: REAL at bp-6, C: CHAR at bp-7, B: BOOLEAN at bp-8.
; At the main program's return: A = -2, R = 1.5, C = 'Z', B = TRUE.
        org 0x100
        jmp near main
        db 55h, 89h, 0E5h, 8Bh, 7Eh, 06h, 8Bh, 76h, 08h, 8Bh, 4Eh, 04h   ; copyBytes
        db 0FCh, 0F3h, 0A4h, 89h, 0ECh, 5Dh, 0C2h, 06h, 00h
half:   dd 00018000h                    ; the constant 1.5
; P(X: INTEGER) with a local at bp-2: A := X; C := 'Z'; B := TRUE
p:      push bp
        mov bp, sp
        sub sp, strict word 2
        mov word [bp-2], 1234h
        mov di, bp
        mov di, [di+4]                  ; static link: the main frame
        mov ax, [bp+6]
        mov [di-2], ax
        mov byte [di-7], 'Z'
        mov byte [di-8], 1
        mov sp, bp
        pop bp
        ret 4
main:   push bp
        mov bp, sp
        sub sp, strict word 8
        mov di, half
        mov eax, [di]
        mov [bp-6], eax                 ; R := 1.5
        mov ax, -2
        push ax                         ; P(-2)
        mov di, bp
        push di                         ; static link
        call p
        mov sp, bp
        pop bp
        ret 0
