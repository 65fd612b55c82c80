// The explorer page: compiles the editor's text as you type (POST /api/compile), shows the
// trace and the listing with one coloured band per statement, runs the program on demand
// (POST /api/run) and ties the panes together: hovering or clicking a statement, a trace line
// or an instruction highlights the same statement everywhere.
"use strict";

const bandCount = 8;
const state = {
  compiled: null,       // the last compile answer
  compiledText: null,   // the source text it was compiled from
  sequence: 0,          // numbers the compile requests, so that a late answer is dropped
  marks: [],            // CodeMirror marks of the bands and diagnostics
  lineClasses: [],      // editor lines with a diagnostic class
  highlight: null,      // {statement, marks} of the highlighted statement
  timer: null,
};

const editor = CodeMirror(document.getElementById("source"), {
  mode: "pascal",
  lineNumbers: true,
  indentUnit: 2,
  gutters: ["diag-gutter", "CodeMirror-linenumbers"],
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
    const answer = await postJson("/api/compile", {source: text});
    if (sequence !== state.sequence) return;
    state.compiled = answer;
    state.compiledText = text;
    showCompilation(answer);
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
    for (const d of diagnostics) showDiagnosticInEditor(d);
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
// red for an error and amber for a warning (an error's colour wins on a line with both).
function showDiagnosticInEditor(d) {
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
  const lineText = editor.getLine(line) || "";
  const end = Math.min(lineText.length, ch + Math.max(1, (lineText.slice(ch).match(/^\w+/) || [""])[0].length));
  state.marks.push(editor.markText({line, ch}, {line, ch: end > ch ? end : ch + 1},
                                   {className: warning ? "diag-warning" : "diag-error", title: d.message}));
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

async function runProgram() {
  const answer = state.compiled;
  if (!answer || !answer.program) return;
  const button = document.getElementById("run");
  button.disabled = true;
  document.getElementById("stop").textContent = "running…";
  try {
    const input = document.getElementById("input").value.replace(/\r?\n/g, "\r");
    const run = await postJson("/api/run", {program: answer.program, input, map: answer.map});
    showRun(run);
  } catch (error) {
    document.getElementById("stop").textContent = error.message;
  } finally {
    button.disabled = !(state.compiled && state.compiled.program);
  }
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
  document.getElementById("exit").textContent = String(run.exit);
  document.getElementById("stop").textContent = run.stop || "";
  const body = document.querySelector("#frame tbody");
  body.replaceChildren();
  for (const v of run.frame) {
    const row = element("tr");
    row.appendChild(element("td", "", v.name));
    row.appendChild(element("td", "", v.type));
    row.appendChild(element("td", "", "bp" + (v.offset < 0 ? v.offset : "+" + v.offset)));
    row.appendChild(element("td", "", v.value));
    row.dataset.name = v.name;
    body.appendChild(row);
  }
}

document.getElementById("run").addEventListener("click", runProgram);

// ---- examples ----

async function loadExamples() {
  const select = document.getElementById("examples");
  const response = await fetch("/api/examples");
  const examples = await response.json();
  for (const e of examples) {
    const option = element("option", "", e.name);
    option.value = e.name;
    select.appendChild(option);
  }
  select.addEventListener("change", () => {
    const chosen = examples.find(e => e.name === select.value);
    if (chosen) editor.setValue(chosen.source);
  });
  // Once the text is edited, the menu no longer names it.
  editor.on("change", () => {
    const chosen = examples.find(e => e.name === select.value);
    if (chosen && editor.getValue() !== chosen.source) select.value = "";
  });
  const first = examples.find(e => e.name === "hello.pas") || examples[0];
  if (first && editor.getValue() === "") {
    select.value = first.name;
    editor.setValue(first.source);
  }
}

editor.on("change", scheduleCompile);
loadExamples().catch(error => setStatus("cannot load the examples: " + error.message, "error"));
