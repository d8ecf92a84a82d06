#pragma once

// Helpers every handler reads requests with: texts, identifiers and flags of a
// JSON body, query parameters, and the nulls of an answer.

#include "envelope.h"

#include <optional>
#include <string>
#include <string_view>

namespace wendox::service {

class Context;

// The text without leading and trailing white space.
std::string trimmed(const std::string &value);
// Characters (not bytes) of a UTF-8 text.
size_t characterCount(const std::string &utf8);
// A query parameter of the request; empty when absent.
std::string queryParam(const Context &ctx, const char *name);

// A text field of a body; absent or null reads as empty, any other type is refused.
std::string textField(const json &body, const char *field);
// An identifier field of a body that Context::body has already checked; nullopt when absent or null.
std::optional<std::string> optionalId(const json &body, const char *field);
// A flag sent as 1 (or true); nothing else is accepted.
void requireFlag(const json &body, const char *field);

json nullable(const std::optional<std::string> &value);

// Bodies nest no deeper than this: printing or freeing a JSON value recurses
// once per level, so a deeper body could overflow the stack of its worker.
inline constexpr size_t maxJsonNesting = 64;
// How deeply arrays and objects nest in a JSON text (strings skipped), counted
// without parsing it.
size_t jsonNesting(std::string_view text);
// A request body as a JSON object (empty text reads as {}): refused with 400
// when it nests too deeply, is not JSON or is not an object.
json parseBodyObject(const std::string &text);

// A LIKE pattern that matches `text` literally: the wildcards % and _ and the
// escape character itself are escaped (used with ESCAPE '\').
std::string likeEscaped(const std::string &text);
// A LIKE pattern for "contains `text`" (used with ESCAPE '\').
std::string containsPattern(const std::string &text);

} // namespace wendox::service
