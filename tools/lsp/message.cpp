// message: the parse callback counts the nesting as nlohmann's parser (which keeps its own
// stack, not the call stack) goes; past maxJsonDepth the parse stops at once.
#include "message.h"

namespace lsp {

namespace {

// Turns a message body into a Message and builds the texts of answers and notifications.
// parseMessage makes its checks in a fixed order, and the first that fails goes through refused,
// so its caller gets a code and a text rather than an exception. TooDeep is thrown inside the
// parse callback and caught in parseMessage, where it ends the parse early. The text builders hand
// their JSON to jsonText, which does the dumping.
struct TooDeep {};

// Leaves ok false. The id stays null unless the caller has already read a usable one.
Message refused(int code, std::string text, nlohmann::json id = nullptr) {
  Message m;
  m.errorCode = code;
  m.error = std::move(text);
  m.id = std::move(id);
  return m;
}

}  // namespace

Message parseMessage(std::string_view body) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(
        body.begin(), body.end(),
        [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          // `depth` counts the arrays and objects around the one that starts, from 0
          bool starts = event == nlohmann::json::parse_event_t::object_start ||
                        event == nlohmann::json::parse_event_t::array_start;
          // With a limit of 64, the 64th nested array starts at depth 63 and passes; the 65th
          // starts at depth 64 and throws.
          if (starts && depth >= maxJsonDepth) throw TooDeep{};
          return true;
        },
        true);
  } catch (const TooDeep&) {
    return refused(parseError, "the message nests deeper than " + std::to_string(maxJsonDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    return refused(parseError, std::string("the message is not JSON: ") + e.what());
  }
  if (!value.is_object()) return refused(invalidRequest, "a message is a JSON object");
  nlohmann::json id = nullptr;
  auto idField = value.find("id");
  bool hasId = idField != value.end();
  if (hasId) {
    // A fraction such as 1.5 is refused, and the answer carries a null id.
    if (!idField->is_number_integer() && !idField->is_string() && !idField->is_null())
      return refused(invalidRequest, "an id is a number or a string");
    id = *idField;
  }
  auto version = value.find("jsonrpc");
  // The id is read before this check so that this refusal and the later ones can carry it. A
  // numeric 2.0 is unequal to the string and refused.
  if (version == value.end() || *version != "2.0") return refused(invalidRequest, "jsonrpc must be \"2.0\"", id);
  auto method = value.find("method");
  if (method == value.end()) {
    if (hasId && (value.contains("result") || value.contains("error"))) {
      Message m;
      m.ok = m.isResponse = true;
      m.id = id;
      return m;
    }
    return refused(invalidRequest, "a request names its method", id);
  }
  if (!method->is_string()) return refused(invalidRequest, "a method is a string", id);
  Message m;
  m.ok = true;
  // An explicit null id still makes a request; only a missing one makes a notification.
  m.isRequest = hasId;
  m.id = id;
  m.method = method->get<std::string>();
  auto params = value.find("params");
  // Null params count as absent: m.params stays null.
  if (params != value.end() && !params->is_null()) {
    if (!params->is_object() && !params->is_array())
      return refused(invalidRequest, "params are an object or an array", id);
    m.params = std::move(*params);
  }
  return m;
}

std::string jsonText(const nlohmann::json& value) {
  // Compact output. Invalid UTF-8 becomes the replacement character where the default handler
  // would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string resultText(const nlohmann::json& id, const nlohmann::json& result) {
  return jsonText(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string errorText(const nlohmann::json& id, int code, std::string_view message) {
  return jsonText(
      nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::string(message)}}}});
}

std::string notificationText(std::string_view method, const nlohmann::json& params) {
  return jsonText(nlohmann::json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}});
}

}  // namespace lsp
