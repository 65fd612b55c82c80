// The debugger: a run is deterministic, so the server keeps nothing between requests. The
// page asks once for the run's steps (POST /api/timeline: each statement start, routine entry
// and return, with its instruction count, line, routine and call depth) and computes step
// over, into, out, back and continue from them; the machine at a count comes from
// POST /api/state, recomputed by the server each time and kept here once fetched.
"use strict";

const debugSession = {
  active: false,
  source: "",
  input: "",
  steps: [],
  total: 0,
  stop: null,
  cut: false,
  at: 0,             // the instruction count shown
  index: -1,         // the last step at or before it
  answers: new Map(),  // instruction count -> promise of the state there
  shown: null,       // the state on show
  shownAt: -1,       // its instruction count
  previous: null,    // the state before the last move, for the changed registers
  selectedFrame: 0,
  sequence: 0,       // numbers the moves, so that a late answer is dropped
  lineMarks: [],     // editor lines with a debugger class: [line, class]
};

function debugButtons() {
  return ["restart", "step-back", "step-over", "step-into", "step-out", "continue", "instruction-back",
          "instruction-step", "timeline"].map(id => document.getElementById(id));
}

function setDebugEnabled(enabled) {
  for (const b of debugButtons()) b.disabled = !enabled;
}

async function startDebugging() {
  const answer = await compiledAnswer();
  if (!answer || !answer.program) return;
  showView("debug-view");
  setDebugEnabled(false);
  document.getElementById("debug-position").textContent = "reading the run's steps…";
  const source = state.compiledText, input = programInput();
  try {
    const timeline = await postJson("/api/timeline", {source, input});
    Object.assign(debugSession, {
      active: true, source, input, steps: timeline.steps || [], total: timeline.total || 0,
      shownAt: -1, stop: timeline.message || (timeline.exit !== null && timeline.exit !== undefined ? "exit status " + timeline.exit
                                                                                         : timeline.stop) || null,
      cut: !!timeline.cut, answers: new Map(), shown: null, previous: null,
      selectedFrame: 0,
    });
    document.getElementById("run-pane").classList.remove("stale");
    const slider = document.getElementById("timeline");
    slider.max = String(debugSession.total);
    setDebugEnabled(true);
    await moveTo(debugSession.steps.length ? debugSession.steps[0].at : 0);
  } catch (error) {
    document.getElementById("debug-position").textContent = "cannot debug: " + error.message;
  }
}

function stopDebugging() {
  if (!debugSession.active) return;
  debugSession.active = false;
  ++debugSession.sequence;
  clearDebugMarks();
  setDebugEnabled(false);
}

// The index of the last step at or before instruction count at (-1 before the first).
function stepIndexAt(at) {
  const steps = debugSession.steps;
  let low = 0, high = steps.length - 1, found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (steps[middle].at <= at) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

function stateAt(at) {
  if (!debugSession.answers.has(at)) {
    const request = postJson("/api/state", {source: debugSession.source, input: debugSession.input, at});
    request.catch(() => debugSession.answers.delete(at));
    debugSession.answers.set(at, request);
  }
  return debugSession.answers.get(at);
}

async function moveTo(at) {
  at = Math.max(0, Math.min(at, debugSession.total));
  const sequence = ++debugSession.sequence;
  debugSession.at = at;
  debugSession.index = stepIndexAt(at);
  document.getElementById("timeline").value = String(at);
  try {
    const machine = await stateAt(at);
    if (sequence !== debugSession.sequence) return;
    debugSession.previous = debugSession.shown;
    debugSession.shown = machine;
    debugSession.shownAt = at;
    debugSession.selectedFrame = 0;
    showMachine(machine);
  } catch (error) {
    if (sequence === debugSession.sequence)
      document.getElementById("debug-position").textContent = "cannot show this step: " + error.message;
  }
}

// ---- the moves, computed from the steps ----

function currentStep() {
  return debugSession.steps[debugSession.index] || null;
}

// The first step after the current one that satisfies test, else the end of the run.
function moveToNext(test) {
  const steps = debugSession.steps;
  for (let j = debugSession.index + 1; j < steps.length; ++j)
    if (steps[j].at > debugSession.at && test(steps[j])) return moveTo(steps[j].at);
  return moveTo(debugSession.total);
}

const isReturn = step => step.kind === "leave";

function stepInto() {
  return moveToNext(() => true);
}

function stepOver() {
  const here = currentStep();
  const depth = here ? here.depth : 0;
  return moveToNext(step => step.depth <= depth && !isReturn(step));
}

// A routine's exit code is three instructions from its leave step (mov sp, bp; pop bp; ret):
// after them the caller goes on with the rest of its statement.
const exitInstructions = 3;

function stepOut() {
  const here = currentStep();
  if (!here || here.depth === 0) return moveTo(debugSession.total);
  const steps = debugSession.steps;
  for (let j = Math.max(debugSession.index, 0); j < steps.length; ++j)
    if (isReturn(steps[j]) && steps[j].depth === here.depth && steps[j].at + exitInstructions > debugSession.at)
      return moveTo(steps[j].at + exitInstructions);
  return moveTo(debugSession.total);
}

function stepBack() {
  const steps = debugSession.steps;
  const here = currentStep();
  if (here && here.at < debugSession.at) return moveTo(here.at);  // after instruction steps
  return moveTo(debugSession.index > 0 ? steps[debugSession.index - 1].at : 0);
}

function continueToBreakpoint() {
  const lines = breakpointLines();
  return moveToNext(step => step.kind === "statement" && lines.has(step.line));
}

function restart() {
  return moveTo(debugSession.steps.length ? debugSession.steps[0].at : 0);
}

// ---- breakpoints: a marker in the gutter, which moves with its line as the text is edited ----

function breakpointLines() {
  const lines = new Set();
  editor.eachLine(handle => {
    const info = editor.lineInfo(handle);
    if (info.gutterMarkers && info.gutterMarkers["bp-gutter"]) lines.add(info.line + 1);
  });
  return lines;
}

function toggleBreakpoint(line) {
  const info = editor.lineInfo(line);
  const set = !(info.gutterMarkers && info.gutterMarkers["bp-gutter"]);
  editor.setGutterMarker(line, "bp-gutter", set ? element("span", "breakpoint", "●") : null);
}

editor.on("gutterClick", (cm, line, gutter) => {
  if (gutter === "bp-gutter" || gutter === "CodeMirror-linenumbers") toggleBreakpoint(line);
});

// ---- showing the machine ----

function clearDebugMarks() {
  for (const [line, className] of debugSession.lineMarks) editor.removeLineClass(line, "wrap", className);
  debugSession.lineMarks = [];
  for (const e of document.querySelectorAll("#listing .current")) e.classList.remove("current");
}

function markEditorLine(line, className) {
  if (!line || line < 1 || line > editor.lineCount()) return;
  editor.addLineClass(line - 1, "wrap", className);
  debugSession.lineMarks.push([line - 1, className]);
}

function hexWord(value, width) {
  return typeof value === "number" ? value.toString(16).padStart(width || 4, "0") : String(value);
}

function nextInstruction(machine) {
  return machine.next || null;
}

function showMachine(machine) {
  clearDebugMarks();
  markEditorLine(machine.line, "debug-line");
  if (machine.line) editor.scrollIntoView({line: machine.line - 1, ch: 0}, 60);
  const next = nextInstruction(machine);
  const text = document.getElementById("next-instruction");
  text.textContent = next ? "next: " + hexWord(next.address) + "  " + (next.bytes || "") + "  " +
                            (next.text || "") : "";
  if (next) {
    const row = document.querySelector('#listing [data-address="' + next.address + '"]');
    if (row) {
      row.classList.add("current");
      scrollToRow(row);
    }
  }
  showRegisters(machine);
  showFrames(machine);
  showStack(machine);
  document.getElementById("debug-output").textContent = (machine.output || "").replace(/\r\n/g, "\n");
  showPosition(machine);
}

function showPosition(machine) {
  const steps = debugSession.steps;
  const parts = ["step " + (debugSession.index + 1) + " of " + steps.length + (debugSession.cut ? "+" : ""),
                 "instruction " + debugSession.at + " of " + debugSession.total];
  if (machine.line) parts.push("line " + machine.line + (machine.routine ? " in " + machine.routine : ""));
  if (machine.final || debugSession.at >= debugSession.total)
    parts.push(debugSession.stop ? "ended: " + debugSession.stop : "ended");
  document.getElementById("debug-position").textContent = parts.join(" · ");
}

function registerValue(value) {
  return typeof value === "number" ? hexWord(value, value > 0xffff ? 8 : 4) : String(value);
}

function showRegisters(machine) {
  const table = document.getElementById("registers");
  table.replaceChildren();
  const before = debugSession.previous && debugSession.previous.registers || {};
  const registers = machine.registers || {};
  let row = null, count = 0;
  for (const [name, value] of Object.entries(registers)) {
    if (count++ % 2 === 0) row = table.insertRow();
    const changed = debugSession.previous && before[name] !== undefined && before[name] !== value;
    const label = element("td", "", name);
    const cell = element("td", changed ? "changed" : "", registerValue(value));
    cell.dataset.register = name;
    row.append(label, cell);
  }
  if (machine.flags !== undefined) {
    const flags = table.insertRow();
    flags.append(element("td", "", "flags"));
    const cell = element("td", "", Array.isArray(machine.flags) ? machine.flags.join(" ") : registerValue(machine.flags));
    cell.colSpan = 3;
    const earlier = debugSession.previous && debugSession.previous.flags;
    if (debugSession.previous && JSON.stringify(earlier) !== JSON.stringify(machine.flags)) cell.className = "changed";
    flags.append(cell);
  }
}

// A frame's routine and the line it stands at: the innermost at the machine's line, each
// other at the line its callee was called from.
function frameTitle(machine, i) {
  const frames = machine.frames || [];
  const line = i === 0 ? machine.line : frames[i - 1].calledFrom && frames[i - 1].calledFrom.line;
  return (frames[i].routine || "?") + (line ? ", line " + line : "");
}

function showFrames(machine) {
  const list = document.getElementById("frames");
  list.replaceChildren();
  (machine.frames || []).forEach((frame, i) => {
    const item = element("li", i === debugSession.selectedFrame ? "selected" : "", frameTitle(machine, i));
    item.dataset.index = i;
    item.addEventListener("click", () => {
      debugSession.selectedFrame = i;
      for (const e of list.children) e.classList.toggle("selected", e === item);
      showFrame(machine);
    });
    list.appendChild(item);
  });
  showFrame(machine);
}

// The selected frame: its variables, and where it was called from (that line marked too).
function showFrame(machine) {
  for (const [line, className] of debugSession.lineMarks.filter(m => m[1] === "caller-line"))
    editor.removeLineClass(line, "wrap", className);
  debugSession.lineMarks = debugSession.lineMarks.filter(m => m[1] !== "caller-line");
  const frames = machine.frames || [];
  const frame = frames[debugSession.selectedFrame];
  const caller = document.getElementById("frame-caller");
  const body = document.querySelector("#frame-variables tbody");
  if (!frame) {
    caller.textContent = "";
    body.replaceChildren();
    return;
  }
  const parts = [];
  const callerLine = frame.calledFrom && frame.calledFrom.line;
  if (frame.returnAddress !== undefined && frame.returnAddress !== null)
    parts.push("called from " + (callerLine ? "line " + callerLine + ", " : "") + "returns to " + hexWord(frame.returnAddress));
  if (frame.staticLink !== undefined && frame.staticLink !== null) {
    const owner = frame.staticLinkTo;
    parts.push("static link " + hexWord(frame.staticLink) + (owner ? " (the frame of " + owner + ")" : ""));
  }
  if (frame.bp !== undefined) parts.unshift("BP " + hexWord(frame.bp));
  caller.textContent = parts.join(" · ");
  if (callerLine && debugSession.selectedFrame > 0) markEditorLine(callerLine, "caller-line");
  showVariables(body, frame.variables || [], v => "bp" + (v.offset < 0 ? v.offset : "+" + v.offset));
}

function showStack(machine) {
  const body = document.querySelector("#stack tbody");
  body.replaceChildren();
  for (const word of machine.stack || []) {
    const row = element("tr", word.kind === "savedBP" ? "bp" : "");
    row.append(element("td", "", hexWord(word.address)), element("td", "", registerValue(word.value)),
               element("td", "label", word.label || ""));
    body.appendChild(row);
  }
}

// ---- controls and keys ----

const debugActions = {
  "restart": restart, "step-back": stepBack, "step-over": stepOver, "step-into": stepInto, "step-out": stepOut,
  "continue": continueToBreakpoint,
  "instruction-back": () => moveTo(debugSession.at - 1),
  "instruction-step": () => moveTo(debugSession.at + 1),
};
for (const [id, action] of Object.entries(debugActions))
  document.getElementById(id).addEventListener("click", () => { if (debugSession.active) action(); });
document.getElementById("timeline").addEventListener("input", event => {
  if (debugSession.active) moveTo(Number(event.target.value));
});
document.getElementById("debug").addEventListener("click", startDebugging);

// F10 over, F11 into, Shift+F11 out, Shift+F10 back, F5 continue (or start), Ctrl+F11 and
// Ctrl+Shift+F11 one instruction on and back.
document.addEventListener("keydown", event => {
  let action = null;
  if (event.key === "F5") action = debugSession.active ? continueToBreakpoint : startDebugging;
  else if (!debugSession.active) return;
  else if (event.key === "F10") action = event.shiftKey ? stepBack : stepOver;
  else if (event.key === "F11" && event.ctrlKey) action = debugActions[event.shiftKey ? "instruction-back" : "instruction-step"];
  else if (event.key === "F11") action = event.shiftKey ? stepOut : stepInto;
  if (!action) return;
  event.preventDefault();
  action();
});

hooks.edited.push(() => {
  if (debugSession.active) {
    stopDebugging();
    document.getElementById("debug-position").textContent = "the text changed: press Debug to start again";
  }
});
setDebugEnabled(false);
