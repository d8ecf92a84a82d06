#pragma once

// Helpers every handler reads requests with: texts, identifiers and flags of a
// JSON body, query parameters, and the nulls of an answer.

#include "envelope.h"

#include <optional>
#include <string>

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

// A LIKE pattern that matches `text` literally: the wildcards % and _ and the
// escape character itself are escaped (used with ESCAPE '\').
std::string likeEscaped(const std::string &text);
// A LIKE pattern for "contains `text`" (used with ESCAPE '\').
std::string containsPattern(const std::string &text);

} // namespace wendox::service
