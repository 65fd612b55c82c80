; Every output service, in a program shaped as the compiler writes them: the head's jump to
; the main entry code, the variables in the main frame, and the exit code whose ret 0 goes
; to the PSP's INT 20h. What the services leave in registers is stored in the frame.
        org 0x100
        jmp near main
text:   db 'cd$'
line:   db 'efg'
main:   push bp
        mov bp, sp
        sub sp, strict word 14
        mov ah, 02h
        mov dl, 'a'
        int 21h
        mov [bp-2], al          ; AL = DL
        mov ah, 06h
        mov dl, 'b'
        int 21h
        mov [bp-1], al          ; AL = DL
        mov ah, 09h
        mov dx, text
        int 21h
        mov [bp-14], al         ; '$'
        stc
        mov ah, 40h
        mov bx, 1
        mov cx, 2
        mov dx, line
        int 21h
        mov [bp-4], ax          ; 2 bytes written
        sbb cx, cx
        mov [bp-6], cx          ; 0: CF cleared
        mov ah, 40h
        mov bx, 2
        mov cx, 1
        mov dx, line+2
        int 21h
        clc
        mov ah, 40h
        mov bx, 5
        mov cx, 1
        mov dx, line
        int 21h
        mov [bp-8], ax          ; 6: invalid handle
        sbb cx, cx
        mov [bp-10], cx         ; -1: CF set
        mov ah, 0Eh
        mov al, 'h'
        int 10h
        mov ah, 30h
        int 21h
        mov [bp-12], ax         ; 0005: version 5.0
        mov sp, bp
        pop bp
        ret 0                   ; AL is 5 here, INT 20h still ends with 0
