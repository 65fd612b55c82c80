// server: the language server's state and its answer to each message. The loop in main.cpp
// reads frames from standard input, hands each to handleFrame and writes what it queued in
// `outgoing`, in order. Everything is bounded: open documents, a document's size, the
// changes in one message, the completions and symbols of one answer.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler_adapter.h"
#include "framing.h"
#include "message.h"
#include "outline.h"
#include "text.h"

namespace lsp {

constexpr std::size_t maxDocuments = 256;                  // documents open at once
constexpr std::size_t maxDocumentSize = 4u * 1024 * 1024;  // bytes of one document's text
constexpr std::size_t maxChanges = 1024;                   // content changes in one didChange
constexpr std::size_t maxCompletions = 5000;               // items of one completion answer
constexpr int maxSymbolDepth = 32;                         // routines nested deeper are listed at this depth

struct Document {
  std::string uri;
  int version = 0;
  std::string text;       // empty while tooLarge
  bool tooLarge = false;  // the text passed maxDocumentSize: only a whole new text is taken
  std::size_t size = 0;   // the size it had when it became too large
  LineIndex lines;
  Outline outline;
  Compiled compiled;
  // Each routine's frame from the last compilation that reached it, under the signature of
  // the routine then (the names around it and its declarations): a scan error stops the next
  // compilations before any code, and a routine whose signature is unchanged has the same frame.
  std::map<std::string, MapRoutine> lastFrames;
  // Where each routine of the last compilation with any routine was nested: a node for the
  // parent's node and the routine's name (node 0 is the main program), so that no signature
  // spells its ancestors. A node keeps its number while its routine stays.
  std::map<std::pair<int, std::string>, int> framePaths;
  int nextFramePath = 1;
  // The compilation's routines by the place of their heading; the main program under npos.
  std::unordered_map<std::size_t, std::size_t> mapRoutines;
};

struct Server {
  bool initialized = false;
  bool shuttingDown = false;  // shutdown was asked for: only exit is taken
  bool exited = false;
  int exitCode = 0;  // 0 after shutdown then exit, 1 for exit alone
  std::map<std::string, Document> documents;
  std::vector<std::string> outgoing;  // message bodies to write, in order
};

void handleFrame(Server& server, const Frame& frame);
void handleMessage(Server& server, const Message& message);

}  // namespace lsp
