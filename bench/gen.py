#!/usr/bin/env python3
"""Generates large programs for the compiler benchmark.

    python3 bench/gen.py KIND SIZE [OUT]

KIND and the meaning of SIZE:
  stmt      SIZE statements in the main program (assignments, IF, IF ... ELSE, WHILE);
            about 770 of them fill the largest .COM program
  decl      SIZE variable declarations, 50,000 to a block, and SIZE / 100 assignments whose
            operands are spread over the whole table
  routines  SIZE small procedures and functions, each called from the main program; about 450
            of them fill the largest .COM program
  comment   SIZE bytes of comments (brace comments, every eighth one a (* *) comment) spread
            between the 200 statements of a small program

Every program is accepted by both pas2com and Free Pascal (fpc -O- -s), so that both compile the
very same text. The two dialects differ in one place that matters here: a function heading has no
result type for pas2com and needs one for fpc. The first line, a brace comment for pas2com, makes
the keyword NEG an fpc macro for ": INTEGER;", and every function heading is written
  FUNCTION F(X: INTEGER) NEG
pas2com passes over the token after the closing parenthesis without looking at it and starts the
routine's block at the next token; fpc reads "FUNCTION F(X: INTEGER): INTEGER;". Everything else
is written in the common part of the two languages: ":=" without a blank (two tokens to pas2com),
no PROGRAM heading (fpc does not need one), no arrays (pas2com's bounds read [1=10]), integer
arithmetic only, and an IF without ELSE whose ";" ends it for both.

The output is deterministic: the same KIND and SIZE always give the same bytes.
"""

import sys

HEAD = "{$MACRO ON}{$DEFINE NEG:=: INTEGER;}\n"
NL = "\n"


class Rng:
    """A small linear congruential generator, so that the programs do not depend on Python's."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def statement(rng, names, k):
    """One statement of the common language over the INTEGER variables in names."""
    def v():
        return names[rng.next(len(names))]

    shape = k % 6
    if shape == 0:
        return f"{v()} := {v()} + {v()} * {rng.next(9) + 2} - {v()} DIV {rng.next(7) + 2};"
    if shape == 1:
        return f"IF {v()} > {v()} THEN {v()} := {v()} + 1;"
    if shape == 2:
        a = v()
        return f"WHILE {a} < {v()} DO {a} := {a} + {rng.next(5) + 1};"
    if shape == 3:
        return (f"IF ({v()} = {v()}) AND ({v()} < {v()}) THEN BEGIN {v()} := {v()} MOD {rng.next(9) + 2}; END "
                f"ELSE BEGIN {v()} := ({v()} - {v()}) * {rng.next(5) + 2}; END;")
    if shape == 4:
        return f"{v()} := ({v()} + {v()}) * ({v()} - {rng.next(100)});"
    return f"IF NOT ({v()} < {v()}) OR ({v()} > {rng.next(50)}) THEN {v()} := -{v()};"


def gen_stmt(count):
    rng = Rng(1)
    names = [f"V{i}" for i in range(1, 21)]
    out = [HEAD, "VAR", NL]
    out += [f"  {n}: INTEGER;{NL}" for n in names]
    out.append("BEGIN" + NL)
    out += [f"  {statement(rng, names, k)}{NL}" for k in range(count)]
    out.append("END." + NL)
    return "".join(out)


# One-byte types mostly: a block's frame holds at most 65,535 bytes, and 50,000 variables of
# these take 60,000.
DECL_TYPES = ["BYTE", "CHAR", "INTEGER", "BOOLEAN", "BYTE", "CHAR", "WORD", "BOOLEAN", "BYTE", "INTEGER"]
DECL_PER_BLOCK = 50000


def gen_decl(count):
    """The main program declares up to 50,000 variables. The 50,000 after them go into a
    procedure that comes first: a routine heading must lie within the first 65,535 tokens."""
    if count > 2 * DECL_PER_BLOCK:
        raise SystemExit("decl: at most 100,000 variables")
    rng = Rng(2)
    out = [HEAD]

    def declare(first, last):
        ints = []
        for i in range(first, last + 1):
            if (i - first) % 1000 == 0:
                out.append("VAR" + NL)
            t = DECL_TYPES[i % len(DECL_TYPES)]
            if t == "INTEGER":
                ints.append(i)
            out.append(f"  VAR{i}: {t};{NL}")
        return ints

    def uses(pool, n):
        for _ in range(n):
            a, b, c = (pool[rng.next(len(pool))] for _ in range(3))
            out.append(f"  VAR{a} := VAR{b} + VAR{c};{NL}")

    main_count = min(count, DECL_PER_BLOCK)
    if count > main_count:
        out.append(f"PROCEDURE D;{NL}")
        local_ints = declare(main_count + 1, count)
        out.append("BEGIN" + NL)
        uses(local_ints, max(1, (count - main_count) // 100))
        out.append("END;" + NL)
    main_ints = declare(1, main_count)
    out.append("BEGIN" + NL)
    if count > main_count:
        out.append("  D;" + NL)
    uses(main_ints, max(1, main_count // 100))
    out.append("END." + NL)
    return "".join(out)


def gen_routines(count):
    rng = Rng(3)
    out = [HEAD, "VAR", NL, "  G: INTEGER;", NL, "  H: INTEGER;", NL]
    calls = []
    for i in range(1, count + 1):
        if i % 3 == 0:
            # a procedure with a nested function
            out.append(f"PROCEDURE P{i}(X: INTEGER);{NL}")
            out.append(f"  FUNCTION L{i}(Y: INTEGER) NEG{NL}")
            out.append(f"  BEGIN L{i} := Y * 2 + X; END;{NL}")
            out.append(f"BEGIN G := G + L{i}(X); END;{NL}")
            calls.append(f"P{i}(G);")
        elif i % 3 == 1:
            out.append(f"FUNCTION F{i}(X: INTEGER; Y: INTEGER) NEG{NL}")
            out.append(f"VAR T: INTEGER;{NL}")
            out.append(f"BEGIN T := X - Y; IF T < 0 THEN T := -T; F{i} := T + {rng.next(100)}; END;{NL}")
            calls.append(f"H := F{i}(G, H);")
        else:
            out.append(f"PROCEDURE P{i};{NL}")
            out.append(f"BEGIN H := H + G * {rng.next(9) + 1}; END;{NL}")
            calls.append(f"P{i};")
    out.append("BEGIN" + NL)
    out += [f"  {c}{NL}" for c in calls]
    out.append("END." + NL)
    return "".join(out)


WORDS = ("the scanner skips this text * ( ) ; : = + - [ ] < > / , 'quoted' "
         "keywords BEGIN END VAR IF THEN ELSE WHILE DO are inert here 0123456789 ").split()


def comment_line(rng, width=78):
    words = []
    length = 0
    while length < width:
        w = WORDS[rng.next(len(WORDS))]
        words.append(w)
        length += len(w) + 1
    return " ".join(words)[:width]


def gen_comment(total):
    rng = Rng(4)
    lines = [comment_line(rng) for _ in range(64)]   # a pool of lines, reused in turn
    statements = 200
    names = [f"V{i}" for i in range(1, 11)]
    out = [HEAD, "VAR", NL]
    out += [f"  {n}: INTEGER;{NL}" for n in names]
    out.append("BEGIN" + NL)
    per_gap = total // statements
    block = 4096
    written = 0
    line_no = 0
    comment_no = 0
    for k in range(statements):
        gap = per_gap if k < statements - 1 else total - written
        while gap > 0:
            size = min(block, gap)
            star = comment_no % 8 == 7
            comment_no += 1
            opener, closer = ("(*", "*)") if star else ("{", "}")
            body = []
            room = size - len(opener) - len(closer) - 1
            while room > 0:
                line = lines[line_no % len(lines)][: max(0, room - 1)]
                line_no += 1
                body.append(line)
                room -= len(line) + 1
            text = opener + NL.join(body) + closer + NL
            out.append(text)
            gap -= len(text)
            written += len(text)
        out.append(f"  {statement(rng, names, k % 3 * 2)}{NL}")
    out.append("END." + NL)
    return "".join(out)


KINDS = {"stmt": gen_stmt, "decl": gen_decl, "routines": gen_routines, "comment": gen_comment}


def main(argv):
    if len(argv) not in (3, 4) or argv[1] not in KINDS:
        sys.stderr.write(__doc__)
        return 2
    text = KINDS[argv[1]](int(argv[2]))
    data = text.encode("ascii")
    if len(argv) == 4:
        with open(argv[3], "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
