// One compilation: every piece of a run's state, created fresh for each run and passed
// to every function of the parser and the code generator, as a parser passes its state.
// The layers below see only their own part: the scanner its FrontEnd, the code generator
// its BackEnd, both reaching the run's ground (output, stop, warnings) through `run`.
// Nothing of one compilation is shared with another, so any number may run at once on
// different threads.
#pragma once

#include <string_view>

#include "codegen/back_end.h"
#include "expressions/work_stack.h"
#include "scanner/front_end.h"
#include "support/run_state.h"

struct Compilation {
  RunState run;
  FrontEnd front{.run = run};
  BackEnd back{.run = run, .front = front};
  WorkStack work;  // the expression engine's pending operators
  // Compiler mode: the function whose one-word result the expression being compiled is
  // assigned to, or empty; set for the right-hand side by a ResultScope.
  std::string_view resultOf;

  Compilation() = default;
  Compilation(const Compilation&) = delete;  // the parts refer to each other
  Compilation& operator=(const Compilation&) = delete;
};

// The right-hand side of an assignment to a function's result, for as long as it lives.
struct ResultScope {
  Compilation& c;
  ResultScope(Compilation& compilation, std::string_view function) : c(compilation) { c.resultOf = function; }
  ~ResultScope() { c.resultOf = {}; }
  ResultScope(const ResultScope&) = delete;
  ResultScope& operator=(const ResultScope&) = delete;
};
