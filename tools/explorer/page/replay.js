// The compile replay: the one pass token by token. The compile answer's events say, in order,
// what the pass did after each token (bytes emitted, a placeholder written, a placeholder
// patched, a call fixed up at the end, a trace line written). The slider stands after a
// number of tokens; the code image shows every byte written so far, a placeholder in red
// until the event that patches it, and the trace pane only the lines written so far.
"use strict";

const replay = {
  events: null,      // the events of the compilation on show
  groups: [],        // [{first, last, token, line, column}]: the events of each token
  patchOf: [],       // event index of a placeholder -> event index of its patch (or -1)
  position: 0,       // tokens replayed
  marks: [],
  forText: null,     // the text the events belong to
};

function eventBytes(e) {
  return (e.bytes || "").split(" ").filter(b => b !== "");
}

// Consecutive events of one token (by its index in the token list) form a group; a trace
// event carries no place, and takes it from the other events of its token.
function groupEvents(events) {
  const groups = [];
  events.forEach((e, i) => {
    const key = e.index !== undefined ? e.index : e.token;
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.last = i;
    else groups.push({first: i, last: i, key, text: typeof e.token === "string" ? e.token : e.tokenText});
    const group = groups[groups.length - 1];
    if (group.line === undefined && e.line !== undefined) {
      group.line = e.line;
      group.column = e.column;
    }
  });
  return groups;
}

// For each placeholder, the first later patch or fix-up that writes over one of its bytes
// (a jump's patch writes its operand, after the opcode).
function linkPatches(events) {
  const patchOf = new Array(events.length).fill(-1);
  const waiting = new Map();  // address of a placeholder's byte -> the placeholder's event index
  events.forEach((e, i) => {
    const count = Math.max(1, eventBytes(e).length);
    if (e.kind === "placeholder") {
      for (let a = e.at; a < e.at + count; ++a) waiting.set(a, i);
    } else if (e.kind === "patch" || e.kind === "fixup") {
      for (let a = e.at; a < e.at + count; ++a) {
        const placeholder = waiting.get(a);
        if (placeholder === undefined) continue;
        if (patchOf[placeholder] < 0) patchOf[placeholder] = i;
        waiting.delete(a);
      }
    }
  });
  return patchOf;
}

function groupOfEvent(index) {
  return replay.groups.findIndex(g => g.first <= index && index <= g.last);
}

async function loadEvents() {
  const text = state.compiledText;
  if (replay.events && replay.forText === text) return true;
  let events = state.compiled && state.compiled.events;
  if (!events) {
    try {
      const answer = await postJson("/api/compile", {source: text, events: true});
      events = answer.events;
    } catch (error) {
      document.getElementById("replay-position").textContent = "no replay: " + error.message;
      return false;
    }
  }
  if (!Array.isArray(events)) {
    document.getElementById("replay-position").textContent = "the server gives no events for a replay";
    return false;
  }
  replay.events = events;
  replay.forText = text;
  replay.groups = groupEvents(events);
  replay.patchOf = linkPatches(events);
  const slider = document.getElementById("replay");
  slider.max = String(replay.groups.length);
  return true;
}

function clearReplayMarks() {
  for (const m of replay.marks) m.clear();
  replay.marks = [];
  for (const row of document.querySelectorAll("#trace > div")) {
    row.classList.remove("later");
    restoreTraceRow(row);
  }
}

async function startReplay() {
  if (!state.compiled) return;
  if (!(await loadEvents())) return;
  showReplay(Math.min(replay.position, replay.groups.length));
}

function tokenText(group) {
  return typeof group.text === "string" ? group.text : "";
}

function describeToken(group) {
  if (!group) return "before the first token";
  const text = tokenText(group);
  return (text ? text : "the program's head") + (group.line ? " at line " + group.line + ", column " + group.column : "");
}

function waitsFor(e) {
  return e.waitsFor || e.waits || "";
}

function showReplay(position) {
  if (!replay.events) return;
  position = Math.max(0, Math.min(position, replay.groups.length));
  replay.position = position;
  document.getElementById("replay").value = String(position);
  const applied = position ? replay.groups[position - 1].last + 1 : 0;
  const group = replay.groups[position - 1];
  document.getElementById("replay-position").textContent =
      "token " + position + " of " + replay.groups.length + ": " + describeToken(group);
  showImage(applied, group);
  showPatchList(applied);
  clearReplayMarks();
  // the source: the current token marked, the text not yet read dimmed
  if (group && group.line) {
    const from = {line: group.line - 1, ch: group.column - 1};
    const lineText = editor.getLine(from.line) || "";
    const length = tokenText(group).length || Math.max(1, (lineText.slice(from.ch).match(/^\w+/) || [""])[0].length);
    const to = {line: from.line, ch: Math.min(lineText.length, from.ch + length)};
    replay.marks.push(editor.markText(from, to, {className: "replay-token"}));
    const end = {line: editor.lastLine(), ch: editor.getLine(editor.lastLine()).length};
    replay.marks.push(editor.markText(to, end, {className: "replay-later"}));
    editor.scrollIntoView(from, 60);
  }
  showTraceSoFar(applied);
}

// The trace pane as far as the pass has written it: the lines written whole, and the line in
// progress with the part of it written so far (its row's text is put back afterwards).
function showTraceSoFar(applied) {
  let written = "";
  for (let i = 0; i < applied; ++i)
    if (replay.events[i].kind === "trace") written += replay.events[i].text;
  const lines = written.split("\n");
  const whole = lines.length - 1, partial = lines[lines.length - 1];
  const rows = document.querySelectorAll("#trace > div");
  rows.forEach((row, i) => {
    restoreTraceRow(row);
    row.classList.toggle("later", i > whole || (i === whole && partial === ""));
  });
  const current = rows[whole];
  if (current && partial !== "") {
    const text = current.lastChild;
    current.dataset.full = text.textContent;
    text.textContent = partial;
  }
  const last = rows[Math.min(partial === "" ? whole - 1 : whole, rows.length - 1)];
  if (last) scrollToRow(last);
}

function restoreTraceRow(row) {
  if (row.dataset.full === undefined) return;
  row.lastChild.textContent = row.dataset.full;
  delete row.dataset.full;
}

// The image as far as written: one row per emit or placeholder event, in address order,
// with the bytes as they stand after the applied events.
function showImage(applied, group) {
  const bytes = new Map();   // address -> {value, kind}
  const rows = new Map();    // address of an event's first byte -> event index
  for (let i = 0; i < applied; ++i) {
    const e = replay.events[i];
    if (e.kind === "trace") continue;
    const kind = e.kind === "emit" ? "emit" : e.kind === "placeholder" ? "placeholder" : "patched";
    eventBytes(e).forEach((b, k) => bytes.set(e.at + k, {value: b, kind}));
    if (e.kind === "emit" || e.kind === "placeholder") rows.set(e.at, i);
  }
  const pane = document.getElementById("image");
  const fragment = document.createDocumentFragment();
  let latest = null;
  for (const at of [...rows.keys()].sort((a, b) => a - b)) {
    const i = rows.get(at);
    const e = replay.events[i];
    const row = element("div", "ev" + (group && i >= group.first && i <= group.last ? " latest" : ""));
    row.dataset.address = at;
    row.appendChild(element("span", "addr", hex(at, 4) + "  "));
    // once patched, what is left of a placeholder (a jump's opcode) is plain code
    const patch = e.kind === "placeholder" ? replay.patchOf[i] : -1;
    const done = patch >= 0 && patch < applied;
    eventBytes(e).forEach((b, k) => {
      const now = bytes.get(at + k) || {value: b, kind: "emit"};
      const kind = now.kind === "emit" || (done && now.kind === "placeholder") ? "" : now.kind;
      row.appendChild(element("span", kind, now.value));
      row.appendChild(document.createTextNode(" "));
    });
    if (e.kind === "placeholder")
      row.appendChild(element("span", "small", done ? "  patched" : "  waits" + (waitsFor(e) ? " for " + waitsFor(e) : "")));
    if (row.classList.contains("latest")) latest = latest || row;
    fragment.appendChild(row);
  }
  pane.replaceChildren(fragment);
  if (latest) scrollToRow(latest);
}

// Every placeholder written so far with the moment it is patched (a click moves there), then
// the call fix-ups once the pass has reached them.
function showPatchList(applied) {
  const list = document.getElementById("patches");
  list.replaceChildren();
  replay.events.forEach((e, i) => {
    if (i >= applied) return;
    if (e.kind !== "placeholder" && e.kind !== "fixup") return;
    let item;
    if (e.kind === "placeholder") {
      const patch = replay.patchOf[i];
      const done = patch >= 0 && patch < applied;
      const target = patch >= 0 ? groupOfEvent(patch) : -1;
      const where = target >= 0 ? "token " + (target + 1) + " (" + describeToken(replay.groups[target]) + ")" : "";
      const fate = target < 0 ? "never patched: it stays as written" : (done ? "patched at " : "to be patched at ") + where;
      item = element("li", done ? "done" : "waiting", hex(e.at, 4) + " " + (waitsFor(e) || "placeholder") + " → " + fate);
      item.dataset.address = e.at;
      if (target >= 0) item.addEventListener("click", () => showReplay(target + 1));
    } else {
      item = element("li", "done", hex(e.at, 4) + " call fixed up at the end: " + e.bytes);
    }
    list.appendChild(item);
  });
}

document.getElementById("replay").addEventListener("input", event => showReplay(Number(event.target.value)));
document.getElementById("replay-back").addEventListener("click", () => showReplay(replay.position - 1));
document.getElementById("replay-next").addEventListener("click", () => showReplay(replay.position + 1));
document.addEventListener("keydown", event => {
  if (document.body.dataset.view !== "replay-view" || !event.altKey) return;
  if (event.key === "ArrowRight") showReplay(replay.position + 1);
  else if (event.key === "ArrowLeft") showReplay(replay.position - 1);
  else return;
  event.preventDefault();
});

hooks.viewShown.push(id => {
  if (id === "replay-view") startReplay();
  else clearReplayMarks();
});
hooks.compiled.push(() => {
  replay.events = null;
  if (document.body.dataset.view === "replay-view") startReplay();
});
