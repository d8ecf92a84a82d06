/*
 * Helpers that request handlers share for reading query parameters and JSON bodies, checking field
 * types and building SQL LIKE patterns. Field readers treat a missing key and null alike and throw
 * formError for a wrong type, while parseBodyObject throws HttpError 400 for a bad body.
 */
#include "request.h"

#include "service.h"

#include <algorithm>
#include <httplib.h>

namespace wendox::service {

// Strips the same six whitespace bytes from both ends; empty or all-whitespace input gives an
// empty string.
std::string trimmed(const std::string &value)
{
    const auto first = value.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one.
size_t characterCount(const std::string &utf8)
{
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string queryParam(const Context &ctx, const char *name)
{
    return ctx.request.has_param(name) ? ctx.request.get_param_value(name) : std::string();
}

// Missing or null gives an empty string, indistinguishable from ""; a number or object throws.
std::string textField(const json &body, const char *field)
{
    if (!body.contains(field) || body[field].is_null())
        return {};
    if (!body[field].is_string())
        throw formError(field, std::string("Invalid ") + field);
    return body[field].get<std::string>();
}

std::optional<std::string> optionalId(const json &body, const char *field)
{
    if (!body.contains(field) || body[field].is_null())
        return std::nullopt;
    if (!body[field].is_string() || !isValidIdentifier(body[field].get<std::string>()))
        throw formError(field, texts::invalidIdentifier);
    return body[field].get<std::string>();
}

// Accepts only true or the integer 1; the string "1", 1.0, false or a missing field throws.
void requireFlag(const json &body, const char *field)
{
    const json &value = body.contains(field) ? body[field] : json();
    const bool set =
        (value.is_boolean() && value.get<bool>()) || (value.is_number_integer() && value.get<int64_t>() == 1);
    if (!set)
        throw formError(field, std::string(field) + " must be 1");
}

// Finds the deepest bracket nesting outside string literals, skipping the byte after each
// backslash so an escaped quote does not end a string; closers at depth zero are ignored.
size_t jsonNesting(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

json parseBodyObject(const std::string &text)
{
    if (text.empty())
        return json::object();
    if (jsonNesting(text) > maxJsonNesting)
        throw HttpError(400, texts::malformedJson);
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        throw HttpError(400, texts::malformedJson);
    if (!parsed.is_object())
        throw HttpError(400, texts::bodyNotObject);
    return parsed;
}

json nullable(const std::optional<std::string> &value)
{
    return value ? json(*value) : json(nullptr);
}

std::string likeEscaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Wraps the escaped text for a substring match: 50%_off becomes %50\%\_off%.
std::string containsPattern(const std::string &text)
{
    return "%" + likeEscaped(text) + "%";
}

} // namespace wendox::service
