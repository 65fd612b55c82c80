#!/usr/bin/env python3
"""Turns a terminal screen captured with `tmux capture-pane -p -e` (text with SGR colour
sequences) into an HTML page of the same cells, for a headless browser to photograph.
    ansi_to_html.py < screen.txt > screen.html"""
import html
import re
import sys

BASE = ["#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
        "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"]
FG, BG = "#d4d4d4", "#1e1e1e"


def palette(n):
    if n < 16:
        return BASE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    v = 8 + (n - 232) * 10
    return "#%02x%02x%02x" % (v, v, v)


def main():
    state = {"fg": None, "bg": None, "bold": False, "italic": False, "underline": False, "reverse": False}
    out = []
    for line in sys.stdin.read().split("\n"):
        for piece in re.split(r"(\x1b\[[0-9;:]*m)", line):
            match = re.fullmatch(r"\x1b\[([0-9;:]*)m", piece)
            if match:
                codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))] or [0]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        state.update(fg=None, bg=None, bold=False, italic=False, underline=False, reverse=False)
                    elif c == 1: state["bold"] = True
                    elif c == 3: state["italic"] = True
                    elif c == 4: state["underline"] = True
                    elif c == 7: state["reverse"] = True
                    elif c == 22: state["bold"] = False
                    elif c == 23: state["italic"] = False
                    elif c == 24: state["underline"] = False
                    elif c == 27: state["reverse"] = False
                    elif 30 <= c <= 37: state["fg"] = BASE[c - 30]
                    elif 90 <= c <= 97: state["fg"] = BASE[c - 90 + 8]
                    elif 40 <= c <= 47: state["bg"] = BASE[c - 40]
                    elif 100 <= c <= 107: state["bg"] = BASE[c - 100 + 8]
                    elif c == 39: state["fg"] = None
                    elif c == 49: state["bg"] = None
                    elif c in (38, 48) and i + 1 < len(codes):
                        key = "fg" if c == 38 else "bg"
                        if codes[i + 1] == 5 and i + 2 < len(codes):
                            state[key] = palette(codes[i + 2]); i += 2
                        elif codes[i + 1] == 2 and i + 4 < len(codes):
                            state[key] = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5]); i += 4
                    i += 1
                continue
            if not piece:
                continue
            fg, bg = state["fg"] or FG, state["bg"] or BG
            if state["reverse"]:
                fg, bg = bg, fg
            style = "color:%s;background:%s" % (fg, bg)
            if state["bold"]: style += ";font-weight:bold"
            if state["italic"]: style += ";font-style:italic"
            if state["underline"]: style += ";text-decoration:underline"
            out.append('<span style="%s">%s</span>' % (style, html.escape(piece)))
        out.append("\n")
    print("<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "body{margin:0;background:%s}pre{margin:0;padding:8px;font:15px/1.25 'DejaVu Sans Mono',monospace}"
          "</style></head><body><pre>%s</pre></body></html>" % (BG, "".join(out)))


if __name__ == "__main__":
    main()
