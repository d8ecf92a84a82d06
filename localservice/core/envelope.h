#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace wendox::service {

using json = nlohmann::json;

// A refused request. Thrown from any depth of a handler; the router turns it
// into the failure envelope {success: false, error, form: {errors}}.
struct HttpError : std::runtime_error {
    HttpError(int httpStatus, const std::string &message, json errors = nullptr)
        : std::runtime_error(message)
        , status(httpStatus)
        , fieldErrors(std::move(errors))
    {}
    int status;
    json fieldErrors; // field name -> list of messages, or null
};

// A single-field form error: {"email": ["Invalid email address"]}.
HttpError formError(const std::string &field, const std::string &message, int status = 400);

// Adds success: true to an answer object.
json success(json data = json::object());
json failure(const std::string &message, const json &fieldErrors = nullptr);

// Fixed texts shared by every endpoint.
namespace texts {
inline constexpr const char *notSignedIn = "You are not signed in";
inline constexpr const char *noOrganisationAccess = "You do not have access to this organisation";
inline constexpr const char *noProjectAccess = "You do not have access to this project";
inline constexpr const char *noPermission = "You do not have permission to do this";
inline constexpr const char *archivedProject = "This project is archived and read-only";
inline constexpr const char *notFound = "Not found";
inline constexpr const char *malformedJson = "The request body is not valid JSON";
inline constexpr const char *bodyNotObject = "The request body must be a JSON object";
inline constexpr const char *bodyTooLarge = "The request body is too large";
inline constexpr const char *lengthRequired = "The request body needs a Content-Length";
inline constexpr const char *encodingNotSupported = "The request body's encoding is not supported";
inline constexpr const char *jsonRequired = "The request body must be JSON";
inline constexpr const char *formRequired = "The request body must be a form";
inline constexpr const char *headersTooLarge = "The request has too many or too long header lines";
inline constexpr const char *invalidIdentifier = "Invalid identifier";
inline constexpr const char *verifyFirst = "Verify your email address first";
inline constexpr const char *enrolFirst = "Set up two-factor authentication first";
inline constexpr const char *internalError = "Something went wrong on the service";
} // namespace texts

} // namespace wendox::service
