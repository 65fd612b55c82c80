// The explorer page: compiles the editor's text as you type (POST /api/compile), shows the
// trace and the listing with one coloured band per statement, runs the program on demand
// (POST /api/run) and ties the panes together: hovering or clicking a statement, a trace line
// or an instruction highlights the same statement everywhere. The text is kept in the
// browser (localStorage) and can be shared as a link that carries it in its fragment.
// debugger.js and replay.js add the two step-by-step views on top of what is here.
"use strict";

const bandCount = 8;
const storageKey = "pas2com-explorer.source";
const nameKey = "pas2com-explorer.name";
const state = {
  compiled: null,       // the last compile answer
  compiledText: null,   // the source text it was compiled from
  sequence: 0,          // numbers the compile requests, so that a late answer is dropped
  marks: [],            // CodeMirror marks of the bands and diagnostics
  lineClasses: [],      // editor lines with a diagnostic class
  highlight: null,      // {statement, marks} of the highlighted statement
  timer: null,
  name: "program",      // the program's name, for the downloaded file
  examples: [],
  downloadUrl: null,
  ran: false,           // results of a run are on show
  running: false,       // a run is asked for and not answered yet
};
// Functions other scripts add: called after each compilation (with the answer) and after
// each edit of the text.
const hooks = {compiled: [], edited: [], viewShown: []};

const editor = CodeMirror(document.getElementById("source"), {
  mode: "pas2com",
  lineNumbers: true,
  indentUnit: 2,
  gutters: ["bp-gutter", "diag-gutter", "CodeMirror-linenumbers"],
  extraKeys: {"Ctrl-Enter": () => runProgram(), "Cmd-Enter": () => runProgram()},
  value: "",
});

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function setStatus(text, kind) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.className = "status" + (kind ? " " + kind : "");
}

async function postJson(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify(body),
  });
  const answer = await response.json().catch(() => ({error: "the server's answer is not JSON"}));
  if (!response.ok) throw new Error(answer.error || ("HTTP " + response.status));
  return answer;
}

// ---- compiling ----

// The compile answer's listing and statements come as compact rows (the server's api.cpp says
// how); this makes them the objects the panes use: listing rows {kind, text, line, repeated,
// address, bytes, statement} and statements {kind, routine, from, to, start, end, trace,
// parent, depth}. A source row's text is the line of `text`; the bytes of code and data are
// the program's (or, for a compilation that stopped, the listing's image).
function expandCompileAnswer(answer, text) {
  const compact = answer.statements && answer.statements.rows ? answer.statements : {kinds: [], rows: []};
  answer.statements = compact.rows.map(r => ({
    kind: compact.kinds[r[0]], routine: r[1], from: {line: r[2], column: r[3]}, to: {line: r[4], column: r[5]},
    start: r[6], end: r[7], trace: {first: r[8], last: r[9]}, parent: r[10], depth: r[11]}));
  const listing = answer.listing && answer.listing.rows ? answer.listing : {texts: [], rows: []};
  const base64 = answer.program || listing.image || "";
  const image = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
  // the innermost statement of each address: parents come before their children
  const owner = new Int32Array(65536).fill(-1);
  answer.statements.forEach((s, i) => owner.fill(i, s.start, Math.min(s.end, 65536)));
  const lines = text.split("\n");
  answer.listing = listing.rows.map(r => {
    if (r[0] === 0) return {kind: "label", text: listing.texts[r[1]]};
    if (r[0] === 1) return {kind: "source", line: r[1], repeated: r[2] === 1, text: (lines[r[1] - 1] || "").replace(/\r/g, "")};
    const bytes = Array.from(image.subarray(r[1] - 256, r[1] - 256 + r[2]), b => b.toString(16).padStart(2, "0"));
    return {kind: r[0] === 2 ? "code" : "data", address: r[1], bytes: bytes.join(" "), text: listing.texts[r[3]],
            statement: r[0] === 2 ? owner[r[1]] : -1};
  });
  return answer;
}

function scheduleCompile() {
  clearTimeout(state.timer);
  state.timer = setTimeout(compileNow, 300);
}

async function compileNow() {
  state.timer = null;
  const sequence = ++state.sequence;
  const text = editor.getValue();
  setStatus("compiling…");
  try {
    const answer = expandCompileAnswer(await postJson("/api/compile", {source: text}), text);
    if (sequence !== state.sequence) return;
    state.compiled = answer;
    state.compiledText = text;
    showCompilation(answer);
    for (const f of hooks.compiled) f(answer);
  } catch (error) {
    if (sequence !== state.sequence) return;
    setStatus(error.message, "error");
  }
}

function bandOf(statement) {
  return statement >= 0 ? "band" + (statement % bandCount) : "";
}

// The parts of a statement's source range that none of its children covers, so that each
// character of the editor carries the band of the innermost statement it belongs to.
function ownSegments(s, children) {
  const segments = [];
  let from = {line: s.from.line - 1, ch: s.from.column - 1};
  for (const c of children) {
    segments.push([from, {line: c.from.line - 1, ch: c.from.column - 1}]);
    from = {line: c.to.line - 1, ch: c.to.column};
  }
  segments.push([from, {line: s.to.line - 1, ch: s.to.column}]);
  return segments;
}

function clearEditorMarks() {
  for (const m of state.marks) m.clear();
  state.marks = [];
  for (const line of state.lineClasses) {
    editor.removeLineClass(line, "background", "diag-line");
    editor.removeLineClass(line, "background", "diag-warning-line");
  }
  state.lineClasses = [];
  editor.clearGutter("diag-gutter");
}

function showCompilation(answer) {
  const statements = answer.statements || [];
  const diagnostics = answer.diagnostics || [];
  const errors = diagnostics.filter(d => d.severity === "error").length;
  setStatus(answer.compiled ? "compiled: " + programSize(answer) + " bytes"
                            : errors ? errors + (errors === 1 ? " error" : " errors") : "not compiled",
            answer.compiled ? "ok" : "error");
  document.getElementById("run").disabled = !answer.compiled;
  document.getElementById("debug").disabled = !answer.compiled;
  offerDownload(answer);

  editor.operation(() => {
    clearEditorMarks();
    clearHighlight();
    const children = statements.map(() => []);
    statements.forEach(s => { if (s.parent >= 0) children[s.parent].push(s); });
    statements.forEach((s, i) => {
      if (!s.from.line || !s.to.line) return;
      for (const [from, to] of ownSegments(s, children[i]))
        if (CodeMirror.cmpPos(from, to) < 0)
          state.marks.push(editor.markText(from, to, {className: bandOf(i)}));
    });
    for (const {diagnostic, note} of diagnosticsWithNotes(diagnostics)) showDiagnosticInEditor(diagnostic, note);
  });
  showDiagnosticList(diagnostics);
  showTrace(answer.trace || "", statements);
  showListing(answer.listing || []);
}

function programSize(answer) {
  return answer.map && answer.map.size !== undefined ? answer.map.size
         : Math.floor((answer.program || "").length * 3 / 4);
}

// A diagnostic in the editor: a marker in the gutter, its line tinted and its place underlined,
// red for an error and amber for a warning (an error's colour wins on a line with both). A note
// explains the diagnostic before it: it is listed under the editor and added to the
// underline's tooltip, but the gutter's marker keeps the diagnostic's own text.
function showDiagnosticInEditor(d, note) {
  const warning = d.severity === "warning";
  const line = Math.max(0, Math.min(d.line - 1, editor.lineCount() - 1));
  const ch = Math.max(0, d.column - 1);
  const info = editor.lineInfo(line);
  const hasError = info && (info.bgClass || "").includes("diag-line");
  if (!warning || !hasError) {
    const marker = element("span", warning ? "diag-marker warning" : "diag-marker", "●");
    marker.title = d.message;
    editor.setGutterMarker(line, "diag-gutter", marker);
  }
  if (!warning) {
    editor.removeLineClass(line, "background", "diag-warning-line");
    editor.addLineClass(line, "background", "diag-line");
  } else if (!hasError) {
    editor.addLineClass(line, "background", "diag-warning-line");
  }
  state.lineClasses.push(line);
  const title = note ? d.message + "\n" + note.message : d.message;
  const className = warning ? "diag-warning" : "diag-error";
  const lineText = editor.getLine(line) || "";
  if (ch >= lineText.length) {
    // Past the end of the line, where a mark would cover nothing: a marked space instead.
    const widget = element("span", "diag-past-end " + className, "\u00a0");
    widget.title = title;
    state.marks.push(editor.setBookmark({line, ch: lineText.length}, {widget, insertLeft: true}));
    return;
  }
  const word = (lineText.slice(ch).match(/^\w+/) || [""])[0].length;
  const end = Math.min(lineText.length, ch + Math.max(1, word));
  state.marks.push(editor.markText({line, ch}, {line, ch: end}, {className, title}));
}

// Each error or warning with the note that follows it, if any.
function diagnosticsWithNotes(diagnostics) {
  const result = [];
  for (const d of diagnostics) {
    if (d.severity === "note") {
      if (result.length && !result[result.length - 1].note) result[result.length - 1].note = d;
    } else {
      result.push({diagnostic: d, note: null});
    }
  }
  return result;
}

function showDiagnosticList(diagnostics) {
  const list = document.getElementById("diagnostics");
  list.replaceChildren();
  for (const d of diagnostics) {
    const row = element("div", d.severity, "line " + d.line + ", column " + d.column + ": " + d.severity + ": " + d.message);
    row.dataset.line = d.line;
    row.addEventListener("click", () => {
      editor.focus();
      editor.setCursor({line: d.line - 1, ch: d.column - 1});
    });
    list.appendChild(row);
  }
}

// The statement each trace line was written for: the innermost one whose lines hold it.
function traceOwners(lineCount, statements) {
  const owner = new Array(lineCount + 1).fill(-1);
  statements.forEach((s, i) => {
    if (!s.trace || !s.trace.first) return;
    for (let n = s.trace.first; n <= s.trace.last && n <= lineCount; ++n)
      if (owner[n] < 0 || statements[owner[n]].depth <= s.depth) owner[n] = i;
  });
  return owner;
}

function showTrace(trace, statements) {
  const pane = document.getElementById("trace");
  const lines = trace.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  const owner = traceOwners(lines.length, statements);
  const fragment = document.createDocumentFragment();
  lines.forEach((text, i) => {
    const n = i + 1;
    const row = element("div", bandOf(owner[n]));
    row.dataset.line = n;
    if (owner[n] >= 0) row.dataset.statement = owner[n];
    row.appendChild(element("span", "num", String(n)));
    row.appendChild(document.createTextNode(text));
    fragment.appendChild(row);
  });
  pane.replaceChildren(fragment);
}

function hex(n, width) {
  return n.toString(16).padStart(width, "0");
}

// The bytes of a row; more than seven (a STRING constant has 256) are cut to seven and "…",
// with all of them in the tooltip.
function bytesCell(bytes) {
  const cell = element("span", "bytes", bytes);
  if (bytes.length > 7 * 3) {
    cell.textContent = bytes.slice(0, 7 * 3 - 1) + " …";
    cell.title = (bytes.length + 1) / 3 + " bytes: " + bytes;
  }
  return cell;
}

function showListing(listing) {
  const pane = document.getElementById("listing");
  const fragment = document.createDocumentFragment();
  for (const l of listing) {
    let row;
    if (l.kind === "label") {
      row = element("div", "label", l.text);
    } else if (l.kind === "source") {
      row = element("div", "src" + (l.repeated ? " repeated" : ""));
      row.appendChild(element("span", "num", String(l.line)));
      row.appendChild(document.createTextNode(l.text));
      row.dataset.line = l.line;
    } else {
      row = element("div", l.kind + " " + bandOf(l.statement));
      row.appendChild(element("span", "addr", hex(l.address, 4)));
      row.appendChild(element("span", "dec", String(l.address)));
      row.appendChild(bytesCell(l.bytes));
      row.appendChild(element("span", "ins", l.text));
      row.dataset.address = l.address;
      if (l.statement >= 0) row.dataset.statement = l.statement;
    }
    fragment.appendChild(row);
  }
  pane.replaceChildren(fragment);
}

// ---- highlighting one statement in every pane ----

function isWithin(statements, index, ancestor) {
  for (let i = index; i >= 0; i = statements[i].parent)
    if (i === ancestor) return true;
  return false;
}

function clearHighlight() {
  if (!state.highlight) return;
  for (const m of state.highlight.marks) m.clear();
  for (const e of document.querySelectorAll(".lines .hl")) e.classList.remove("hl");
  state.highlight = null;
}

function highlightStatement(index, scroll) {
  const statements = (state.compiled && state.compiled.statements) || [];
  if (state.highlight && state.highlight.statement === index) return;
  clearHighlight();
  if (index < 0 || index >= statements.length) return;
  const s = statements[index];
  const marks = [editor.markText({line: s.from.line - 1, ch: s.from.column - 1},
                                 {line: s.to.line - 1, ch: s.to.column}, {className: "hl"})];
  state.highlight = {statement: index, marks};
  let firstTrace = null, firstCode = null;
  for (const row of document.querySelectorAll("#trace [data-statement], #listing [data-statement]")) {
    if (!isWithin(statements, Number(row.dataset.statement), index)) continue;
    row.classList.add("hl");
    if (row.closest("#trace")) firstTrace = firstTrace || row;
    else firstCode = firstCode || row;
  }
  if (scroll) {
    if (firstTrace && scroll !== "trace") scrollToRow(firstTrace);
    if (firstCode && scroll !== "listing") scrollToRow(firstCode);
    if (scroll !== "source") editor.scrollIntoView({line: s.from.line - 1, ch: 0}, 40);
  }
}

// Scrolls a pane so that a row it does not show stands a quarter of the way down, with the
// rows after it (the rest of the statement) below; the page itself does not move.
function scrollToRow(row) {
  const pane = row.parentElement;
  const top = row.offsetTop, bottom = top + row.offsetHeight;
  if (top >= pane.scrollTop && bottom <= pane.scrollTop + pane.clientHeight) return;
  pane.scrollTop = Math.max(0, top - pane.clientHeight / 4);
}

// The innermost statement whose source range holds an editor position.
function statementAtPosition(pos) {
  const statements = (state.compiled && state.compiled.statements) || [];
  const line = pos.line + 1, column = pos.ch + 1;
  let best = -1;
  statements.forEach((s, i) => {
    const after = line > s.from.line || (line === s.from.line && column >= s.from.column);
    const before = line < s.to.line || (line === s.to.line && column <= s.to.column + 1);
    if (after && before && (best < 0 || s.depth > statements[best].depth)) best = i;
  });
  if (best >= 0) return best;
  // a click beside the text of a line: the first statement that starts on it
  return statements.findIndex(s => s.from.line <= line && line <= s.to.line);
}

editor.on("cursorActivity", () => {
  if (!state.compiled) return;
  const index = statementAtPosition(editor.getCursor());
  if (index >= 0) highlightStatement(index, "source");
  else clearHighlight();
});

for (const id of ["trace", "listing"]) {
  const pane = document.getElementById(id);
  const pick = (event, scroll) => {
    const row = event.target.closest("[data-statement]");
    if (row) highlightStatement(Number(row.dataset.statement), scroll);
  };
  pane.addEventListener("mouseover", event => pick(event, false));
  pane.addEventListener("click", event => pick(event, id));
}

// ---- running ----

// Compiles first when the text changed since the last compilation (Ctrl-Enter right after
// typing), so that what runs is what the editor shows.
async function compiledAnswer() {
  if (state.timer !== null || state.compiledText !== editor.getValue()) {
    clearTimeout(state.timer);
    await compileNow();
  }
  return state.compiled && state.compiledText === editor.getValue() ? state.compiled : null;
}

function programInput() {
  return document.getElementById("input").value.replace(/\r?\n/g, "\r");
}

async function runProgram() {
  if (state.running) return;
  state.running = true;
  try {
    await runCompiledProgram();
  } finally {
    state.running = false;
  }
}

async function runCompiledProgram() {
  const answer = await compiledAnswer();
  if (!answer || !answer.program) return;
  const button = document.getElementById("run");
  button.disabled = true;
  showView("run-view");
  showRunStatus("Running…", "", "");
  try {
    const run = await postJson("/api/run", {source: state.compiledText, input: programInput()});
    showRun(run);
  } catch (error) {
    showRunStatus("Not run:", "", error.message);
  } finally {
    button.disabled = !(state.compiled && state.compiled.program);
  }
}

function showRunStatus(label, exit, stop) {
  document.getElementById("exit-label").textContent = label;
  document.getElementById("exit").textContent = exit;
  document.getElementById("stop").textContent = stop;
}

// What stopped a run, in words, for a stop the server gave no text for.
const stopTexts = {
  divideError: "Divide overflow",
  stackOverflow: "Stack overflow",
  instructionLimit: "Stopped after the instruction limit (an endless loop?)",
  timeLimit: "Stopped at the time limit (an endless loop?)",
  outputLimit: "Stopped: too much output",
  fault: "The program faulted",
};

function stopText(run) {
  if (run.stop) return run.stop;
  return stopTexts[run.stopKind] || "Stopped (" + (run.stopKind || "no reason given") + ")";
}

function showRun(run) {
  for (const e of document.querySelectorAll("#listing .stopped")) e.classList.remove("stopped");
  // The instruction the program stopped at: marked in the listing, its statement highlighted.
  if (run.stopAddress !== null && run.stopAddress !== undefined) {
    const row = document.querySelector('#listing [data-address="' + run.stopAddress + '"]');
    if (row) {
      row.classList.add("stopped");
      if (row.dataset.statement !== undefined) highlightStatement(Number(row.dataset.statement), "stop");
      scrollToRow(row);
    }
  }
  let output = run.output.replace(/\r\n/g, "\n");
  if (run.outputCut) output += "\n… (output cut)";
  document.getElementById("output").textContent = output;
  if (run.exit !== null && run.exit !== undefined) showRunStatus("Exit status", String(run.exit), "");
  else showRunStatus("Stopped:", "", stopText(run));
  showVariables(document.querySelector("#frame tbody"), run.frame,
                v => "bp" + (v.offset < 0 ? v.offset : "+" + v.offset));
  state.ran = true;
  document.getElementById("run-pane").classList.remove("stale");
}

// ---- variables: one row each, an array's elements as rows with their indices ----

// The value text of an array, "[1, 2, [3, 4]]", as nested lists of element texts. Quoted
// texts ('a, b') and a character's "',' (44)" keep their commas.
function parseValueList(text) {
  let i = 0;
  function item() {
    if (text[i] === "[") {
      ++i;
      const list = [];
      while (i < text.length && text[i] !== "]") {
        list.push(item());
        if (text[i] === ",") ++i;
        while (text[i] === " ") ++i;
      }
      ++i;
      return list;
    }
    const start = i;
    let quoted = false;
    while (i < text.length) {
      const c = text[i];
      if (c === "'") quoted = !quoted;
      else if (!quoted && (c === "," || c === "]")) break;
      ++i;
    }
    return text.slice(start, i).trim();
  }
  return item();
}

// The lower bounds of an array type, "ARRAY [2=100, 0=3] OF BOOLEAN" -> [2, 0].
function lowerBounds(type) {
  const m = /^ARRAY \[([^\]]*)\]/.exec(type);
  if (!m) return null;
  return m[1].split(",").map(range => Number.parseInt(range, 10));
}

function variableRows(name, type, place, value) {
  const rows = [{name, type, place, value, element: false}];
  const lows = lowerBounds(type);
  if (!lows || !value.startsWith("[")) return rows;
  rows[0].value = "";
  const walk = (list, indices) => {
    list.forEach((v, k) => {
      const index = indices.concat([v === "..." ? "…" : (lows[indices.length] || 0) + k]);
      if (v === "...") rows.push({name: name + "[" + index.join(", ") + "]", type: "", place: "",
                                 value: "(the rest not shown)", element: true});
      else if (Array.isArray(v) && indices.length + 1 < lows.length) walk(v, index);
      else rows.push({name: name + "[" + index.join(", ") + "]", type: "", place: "",
                      value: Array.isArray(v) ? "[" + v.join(", ") + "]" : v, element: true});
    });
  };
  const list = parseValueList(value);
  if (Array.isArray(list)) walk(list, []);
  return rows;
}

function showVariables(body, variables, placeOf) {
  body.replaceChildren();
  for (const v of variables || []) {
    for (const r of variableRows(v.name, v.type, placeOf ? placeOf(v) : "", String(v.value))) {
      const row = element("tr", r.element ? "element" : "");
      row.appendChild(element("td", "", r.name));
      row.appendChild(element("td", "", r.type));
      if (placeOf) row.appendChild(element("td", "", r.place));
      row.appendChild(element("td", "", r.value));
      row.dataset.name = r.name;
      body.appendChild(row);
    }
  }
}

document.getElementById("run").addEventListener("click", runProgram);
// Ctrl-Enter anywhere else on the page (the editor's own binding has handled it there).
document.addEventListener("keydown", event => {
  if (event.defaultPrevented) return;
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    runProgram();
  }
});

// ---- the views of the run pane ----

function showView(id) {
  for (const view of document.querySelectorAll("#run-pane .view")) view.hidden = view.id !== id;
  for (const tab of document.querySelectorAll("#run-pane .tab"))
    tab.classList.toggle("selected", tab.dataset.view === id);
  document.body.dataset.view = id;
  for (const f of hooks.viewShown || []) f(id);
}
for (const tab of document.querySelectorAll("#run-pane .tab"))
  tab.addEventListener("click", () => showView(tab.dataset.view));

// ---- keeping the work: the browser's storage, the share link, the download ----

function saveText() {
  try {
    localStorage.setItem(storageKey, editor.getValue());
    localStorage.setItem(nameKey, state.name);
  } catch (error) {
    // storage full or refused: the text stays in the editor and in the share link
  }
}

function storedText() {
  try {
    return localStorage.getItem(storageKey);
  } catch (error) {
    return null;
  }
}

// The share link: the page's address with the source (and the program's name) in its
// fragment, which the browser never sends to a server.
function shareUrl() {
  const fragment = new URLSearchParams({name: state.name, source: editor.getValue()});
  return location.origin + location.pathname + "#" + fragment.toString();
}

function updateShareLink() {
  document.getElementById("share").href = shareUrl();
}

function sharedProgram() {
  if (!location.hash.startsWith("#")) return null;
  const fragment = new URLSearchParams(location.hash.slice(1));
  const source = fragment.get("source");
  return source === null ? null : {source, name: fragment.get("name") || "program"};
}

function decodeBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function offerDownload(answer) {
  const link = document.getElementById("download");
  if (state.downloadUrl) URL.revokeObjectURL(state.downloadUrl);
  state.downloadUrl = null;
  if (!answer.program) {
    link.removeAttribute("href");
    link.classList.add("disabled");
    link.setAttribute("aria-disabled", "true");
    return;
  }
  state.downloadUrl = URL.createObjectURL(new Blob([decodeBase64(answer.program)], {type: "application/octet-stream"}));
  link.href = state.downloadUrl;
  link.download = state.name + ".com";
  link.textContent = "Download " + state.name + ".com";
  link.classList.remove("disabled");
  link.removeAttribute("aria-disabled");
}

// An edit makes the shown run old: its output, status and variables are dimmed and say so.
function markResultsOld() {
  if (state.ran) document.getElementById("run-pane").classList.add("stale");
  for (const e of document.querySelectorAll("#listing .stopped")) e.classList.remove("stopped");
}

function setProgramName(name) {
  state.name = name.replace(/\.pas$/i, "").replace(/[^A-Za-z0-9_-]/g, "") || "program";
}

// ---- examples ----

function chosenExample() {
  const select = document.getElementById("examples");
  return state.examples.find(e => e.name === select.value);
}

// True when the editor's text is an example as it came, or empty: replacing it loses nothing.
function textIsUnedited() {
  const text = editor.getValue();
  return text.trim() === "" || state.examples.some(e => e.source === text);
}

async function loadExamples() {
  const select = document.getElementById("examples");
  const response = await fetch("/api/examples");
  state.examples = await response.json();
  for (const e of state.examples) {
    const option = element("option", "", e.name);
    option.value = e.name;
    select.appendChild(option);
  }
  let shown = "";
  select.addEventListener("focus", () => { shown = select.value; });
  select.addEventListener("change", () => {
    const chosen = chosenExample();
    if (!chosen) return;
    if (!textIsUnedited() && !confirm("Replace your text with " + chosen.name + "? Your edits will be lost.")) {
      select.value = shown;
      return;
    }
    setProgramName(chosen.name);
    editor.setValue(chosen.source);
    shown = chosen.name;
  });
  const match = state.examples.find(e => e.source === editor.getValue());
  if (match) select.value = match.name;
  if (editor.getValue() === "") {
    const first = state.examples.find(e => e.name === "hello.pas") || state.examples[0];
    if (first) {
      select.value = first.name;
      setProgramName(first.name);
      editor.setValue(first.source);
    }
  }
}

// The text to start with: a shared program from the address, else the text kept from the
// last visit (a shared program that would replace a different kept text asks first).
function startingText() {
  const shared = sharedProgram();
  const kept = storedText();
  if (shared && (kept === null || kept === shared.source || kept.trim() === "" ||
                 confirm("Open the shared program " + shared.name + ".pas? The text you had here will be replaced."))) {
    setProgramName(shared.name);
    return shared.source;
  }
  try {
    setProgramName(localStorage.getItem(nameKey) || "program");
  } catch (error) {
    // no storage
  }
  return kept || "";
}

editor.on("change", () => {
  const chosen = chosenExample();
  // Once the text is edited, the menu no longer names it.
  if (chosen && editor.getValue() !== chosen.source) document.getElementById("examples").value = "";
  markResultsOld();
  saveText();
  updateShareLink();
  for (const f of hooks.edited) f();
  scheduleCompile();
});

// ---- resizing the panes ----

// A splitter sets the size of one track of the grid: --track (from the style sheet, which
// changes it with the layout) says which, the axis which way. The size is kept as a custom
// property on the grid, so a reload starts with the default sizes again.
for (const splitter of document.querySelectorAll(".splitter")) {
  splitter.addEventListener("pointerdown", event => {
    const panes = document.getElementById("panes");
    const style = getComputedStyle(splitter);
    const vertical = style.getPropertyValue("--axis").trim() === "x";
    const track = Number(style.getPropertyValue("--track").trim());
    const tracks = getComputedStyle(panes)[vertical ? "gridTemplateColumns" : "gridTemplateRows"].split(" ");
    const start = Number.parseFloat(tracks[track]);
    const from = vertical ? event.clientX : event.clientY;
    const sign = splitter.dataset.after ? -1 : 1;
    const name = (vertical ? "--col" : "--row") + track;
    splitter.setPointerCapture(event.pointerId);
    splitter.classList.add("dragging");
    const move = e => {
      const size = Math.max(80, start + sign * ((vertical ? e.clientX : e.clientY) - from));
      panes.style.setProperty(name, "minmax(0, " + Math.round(size) + "px)");
      editor.refresh();
    };
    const up = () => {
      splitter.classList.remove("dragging");
      splitter.removeEventListener("pointermove", move);
      splitter.removeEventListener("pointerup", up);
    };
    splitter.addEventListener("pointermove", move);
    splitter.addEventListener("pointerup", up);
    event.preventDefault();
  });
}

// ---- help ----

document.getElementById("help-button").addEventListener("click", () => document.getElementById("help").showModal());

// ---- starting ----

editor.setValue(startingText());
updateShareLink();
loadExamples().catch(error => setStatus("cannot load the examples: " + error.message, "error"));
