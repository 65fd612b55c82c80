// message: a JSON-RPC 2.0 message of the language server read from its body, or the error
// answer the protocol gives for it. The JSON parse is bounded in depth, so no message,
// however nested, makes the server recurse over it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lsp {

constexpr int maxJsonDepth = 64;  // nesting of arrays and objects in one message

// JSON-RPC and language server error codes.
enum ErrorCode : int {
  parseError = -32700,
  invalidRequest = -32600,
  methodNotFound = -32601,
  invalidParams = -32602,
  internalError = -32603,
  serverNotInitialized = -32002,
  requestFailed = -32803,
};

struct Message {
  bool ok = false;          // a well-formed request, notification or response
  bool isRequest = false;   // has an id and a method: wants an answer
  bool isResponse = false;  // an answer to something the server asked (ignored)
  nlohmann::json id;        // the request's id (number or string); null when unknown
  std::string method;
  nlohmann::json params;  // object, array or null
  int errorCode = 0;      // when !ok: the error to answer with
  std::string error;
};

// Reads one message body.
Message parseMessage(std::string_view body);

// The texts of a result and of an error answer.
std::string resultText(const nlohmann::json& id, const nlohmann::json& result);
std::string errorText(const nlohmann::json& id, int code, std::string_view message);
std::string notificationText(std::string_view method, const nlohmann::json& params);

// JSON text that never throws on a string the server built from bad bytes.
std::string jsonText(const nlohmann::json& value);

}  // namespace lsp
