; A program shaped as the compiler writes one, for its code map story.map: the main program
; sets variables of every type the map names, then calls D, whose statement X := 1 DIV 0
; (line 4) raises a divide error at its DIV. story.map ties the code to lines of a source
; that reads, from line 1:
;   VAR A: INTEGER; W: INTEGER; C: CHAR; B: BOOLEAN; Y: BYTE; R: REAL; V: ARRAY [1..3] OF
;   INTEGER; S: STRING; M: ARRAY [0..1, 1..2] OF CHAR;
;   PROCEDURE D; VAR X: INTEGER;
;   BEGIN X := 1 DIV 0; END;
;   BEGIN
;     (line 6: the assignments) ...
;     D;
;   END.
        org 0x100
        jmp near main
        db 55h, 89h, 0E5h, 8Bh, 7Eh, 06h, 8Bh, 76h, 08h, 8Bh, 4Eh, 04h   ; copyBytes
        db 0FCh, 0F3h, 0A4h, 89h, 0ECh, 5Dh, 0C2h, 06h, 00h
d:      push bp                         ; 0118
        mov bp, sp
        sub sp, strict word 2
        xor bx, bx                      ; 011F: X := 1 DIV 0
        mov ax, 1
        cwd
        div bx                          ; 0125
        mov [bp-2], ax
        mov sp, bp                      ; 012A
        pop bp
        ret 2
main:   push bp                         ; 0130
        mov bp, sp
        sub sp, strict word 278
        mov word [bp-2], -5             ; 0137: line 6
        mov word [bp-4], 40000
        mov byte [bp-5], 'Q'
        mov byte [bp-6], 0
        mov byte [bp-7], 200
        mov dword [bp-12], 0FFFFC000h   ; -0.25
        mov word [bp-18], 10            ; V[1]
        mov word [bp-16], -1            ; V[2]
        mov word [bp-14], 300           ; V[3]
        mov dword [bp-274], 0D694803h   ; S: length 3, 'H', 'i', 13
        mov dword [bp-278], 64636261h   ; M: 'a' 'b' / 'c' 'd'
lined:  mov di, bp                      ; line 7: D
        push di
        call d
mainend: mov sp, bp
        pop bp
        ret 0
