/*
 * Builds the JSON answer bodies: success adds success true to the given data, and failure carries
 * the message plus, when given, per-field errors under form.errors.
 */
#include "envelope.h"

namespace wendox::service {

HttpError formError(const std::string &field, const std::string &message, int status)
{
    // The message is both the exception text and the single entry of the field's list.
    return HttpError(status, message, json{{field, json::array({message})}});
}

json success(json data)
{
    data["success"] = true;
    return data;
}

json failure(const std::string &message, const json &fieldErrors)
{
    json body{{"success", false}, {"error", message}};
    if (!fieldErrors.is_null())
        body["form"] = json{{"errors", fieldErrors}};
    return body;
}

} // namespace wendox::service
