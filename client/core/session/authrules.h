#pragma once

#include <QHash>
#include <QString>
#include <QUrlQuery>

namespace wendox::auth {

// The sign-in form's address check: the error text, or empty when valid.
QString emailError(const QString &email);

// The password rules in the order their messages are shown; the first broken
// rule's message, or empty. Account creation holds a new password to all of
// them, password reset leaves out the special-character rule, and sign-in only
// asks that one was entered: an account may keep a password set under older rules.
enum class PasswordPolicy { WithSpecialCharacter, WithoutSpecialCharacter, Entered };
QString passwordError(const QString &password, PasswordPolicy policy = PasswordPolicy::WithSpecialCharacter);

// The backup-code form's check of the code as the field trims it: 16 to 32
// characters; the message, or empty.
QString backupCodeError(const QString &code);

// "Passwords don't match" when the confirmation differs, else empty.
QString confirmPasswordError(const QString &password, const QString &confirm);

// The support request's checks: field name → message, empty when all pass.
QHash<QString, QString> supportRequestErrors(const QString &email, const QString &name,
                                             const QString &message);

// The reset dialog sends only an address that, trimmed, is not empty and has "@".
bool canRequestPasswordReset(const QString &email);

// Only an in-app path is accepted from outside (links, answers): one leading
// "/", not "//" or "/\", no control characters, and no script, data or
// vbscript scheme after the leading slashes. Anything else gives `fallback`.
QString inAppPath(const QString &address, const QString &fallback = QStringLiteral("/"));

// Where a successful sign-in lands on the desktop: "/" means the dashboard.
QString landingAddress(const QString &redirectTo);

// The sign-in screen's address with an error code: "/auth?error={code}".
QString authErrorAddress(const QString &code);

} // namespace wendox::auth
