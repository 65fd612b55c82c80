#!/usr/bin/env bash
# Takes docs/editor.png: neovim in a real terminal (tmux, 100x19) editing sum.pas with
# pas2com-lsp, showing the diagnostic of the ';' before ELSE and the hover of ADD's
# parameter K; the screen is captured with its colours and photographed by headless Chromium.
# Usage: docs/screenshot/take.sh [BUILD_DIR]   (default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
work=$(mktemp -d)
trap 'tmux -L pas2com-shot kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$here/sum.pas" "$work/sum.pas"

tmux -L pas2com-shot -f /dev/null new-session -d -x 100 -y 19 -s shot \
  "cd '$work' && TERM=tmux-256color PAS2COM_VIM='$repo/editors/vim' PAS2COM_LSP='$build/tools/lsp/pas2com-lsp' \
   XDG_CONFIG_HOME='$work' XDG_DATA_HOME='$work' XDG_STATE_HOME='$work' nvim -n -u '$here/init.lua' sum.pas"
tmux -L pas2com-shot set -g default-terminal tmux-256color >/dev/null
sleep 2
tmux -L pas2com-shot send-keys -t shot '7G' '20|'   # on K in TOTAL := TOTAL + K
sleep 0.5
tmux -L pas2com-shot send-keys -t shot ':lua vim.lsp.buf.hover()' Enter
sleep 1.5
tmux -L pas2com-shot capture-pane -t shot -p -e >"$work/screen.txt"
python3 "$here/ansi_to_html.py" <"$work/screen.txt" >"$work/screen.html"
chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --window-size=935,378 \
  --screenshot="$repo/docs/editor.png" "file://$work/screen.html" >/dev/null 2>&1
echo "wrote docs/editor.png"
