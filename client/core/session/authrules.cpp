/*
 * Validation and address helpers for the sign-in, reset, backup-code and support forms. Each check
 * returns a message, or an empty string when the input passes, so callers only test isEmpty().
 * inAppPath filters addresses that arrive from outside, and landingAddress builds on it to choose
 * where a finished sign-in goes. No state is kept beyond the compiled regular expressions.
 */
#include "authrules.h"

#include <QRegularExpression>

namespace wendox::auth {

QString emailError(const QString &email)
{
    // The same shape the service accepts; the service has the last word.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}$)"));
    if (email.size() > 254 || !pattern.match(email).hasMatch())
        return QStringLiteral("Invalid email address");
    return {};
}

QString passwordError(const QString &password, PasswordPolicy policy)
{
    // Entered skips every shape rule: only an empty password is refused.
    if (policy == PasswordPolicy::Entered)
        return password.isEmpty() ? QStringLiteral("Password is required") : QString();
    // size() counts UTF-16 units, so a character outside the BMP counts twice toward the 8.
    if (password.size() < 8)
        return QStringLiteral("Password must be at least 8 characters");
    // Shared helper: true when any character of the password passes the given test.
    const auto any = [&password](auto test) {
        return std::any_of(password.begin(), password.end(), test);
    };
    if (!any([](QChar c) { return c.isUpper(); }))
        return QStringLiteral("Password must contain at least one uppercase letter");
    if (!any([](QChar c) { return c.isLower(); }))
        return QStringLiteral("Password must contain at least one lowercase letter");
    if (!any([](QChar c) { return c.isDigit(); }))
        return QStringLiteral("Password must contain at least one number");
    // A special character is anything that is neither upper, lower nor digit, so a space or
    // punctuation counts. For example, 'Abcdefg1' passes WithoutSpecialCharacter but fails here,
    // and 'Abcdefg1!' passes both.
    if (policy == PasswordPolicy::WithSpecialCharacter &&
        !any([](QChar c) { return !c.isUpper() && !c.isLower() && !c.isDigit(); }))
        return QStringLiteral("Password must contain at least one special character");
    return {};
}

QString backupCodeError(const QString &code)
{
    // Characters, not UTF-16 units: a code pasted from elsewhere may hold any.
    const qsizetype length = code.trimmed().toUcs4().size();
    // Both bounds are inclusive on the trimmed length: 16 and 32 pass, 15 and 33 do not.
    if (length < 16)
        return QStringLiteral("Backup code is too short");
    if (length > 32)
        return QStringLiteral("Backup code is too long");
    return {};
}

QString confirmPasswordError(const QString &password, const QString &confirm)
{
    return password == confirm ? QString() : QStringLiteral("Passwords don't match");
}

QHash<QString, QString> supportRequestErrors(const QString &email, const QString &name,
                                             const QString &message)
{
    QHash<QString, QString> errors;
    // The address is trimmed and lowercased before the shared check, so surrounding spaces or
    // capitals don't fail it, and the hash carries its own wording rather than emailError's.
    if (!emailError(email.trimmed().toLower()).isEmpty())
        errors.insert(QStringLiteral("email"), QStringLiteral("Enter a valid email address"));
    // Emptiness is judged after trimming, but the 100 limit counts the untrimmed name with its
    // spaces.
    if (name.trimmed().isEmpty())
        errors.insert(QStringLiteral("name"), QStringLiteral("Name is required"));
    else if (name.size() > 100)
        errors.insert(QStringLiteral("name"), QStringLiteral("Name must be 100 characters or fewer"));
    // The minimum is counted after trimming and the maximum before it, so '  help  ' fails the
    // minimum with 4 characters.
    if (message.trimmed().size() < 10)
        errors.insert(QStringLiteral("message"),
                      QStringLiteral("Please describe your situation (at least 10 characters)"));
    else if (message.size() > 2000)
        errors.insert(QStringLiteral("message"), QStringLiteral("Message must be 2000 characters or fewer"));
    return errors;
}

bool canRequestPasswordReset(const QString &email)
{
    const QString trimmed = email.trimmed();
    // Loose by design of the code: ' x@ ' passes because, once trimmed, it is 'x@'.
    return !trimmed.isEmpty() && trimmed.contains(u'@');
}

QString inAppPath(const QString &address, const QString &fallback)
{
    // '//host/x' and '/\host' are refused because browsers read them as addresses on another host.
    if (!address.startsWith(u'/') || address.startsWith(u"//") || address.startsWith(u"/\\"))
        return fallback;
    for (const QChar c : address) {
        if (c.category() == QChar::Other_Control || c == u'\\')
            return fallback;
    }
    // Skips the leading slashes so the scheme test sees what follows them: '/javascript:x' is
    // tested as 'javascript:x' and gives fallback.
    qsizetype start = 0;
    while (start < address.size() && address.at(start) == u'/')
        ++start;
    static const QRegularExpression scheme(QStringLiteral("^(javascript|data|vbscript):"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (scheme.match(QStringView(address).mid(start)).hasMatch())
        return fallback;
    return address;
}

QString landingAddress(const QString &redirectTo)
{
    const QString path = inAppPath(redirectTo);
    // Only the bare root is rewritten. A refused address also becomes '/' through inAppPath's
    // default fallback, so it lands on /dashboard too.
    return path == u"/" ? QStringLiteral("/dashboard") : path;
}

QString authErrorAddress(const QString &code)
{
    // The code is appended as given, without percent-encoding.
    return QStringLiteral("/auth?error=") + code;
}

} // namespace wendox::auth
