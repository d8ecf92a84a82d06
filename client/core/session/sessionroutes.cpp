/*
 * Maps each sign-in address to the QML page the router loads for it; /auth, /login and /register
 * share one form page.
 */
#include "routes.h"

namespace wendox {

void registerSessionRoutes(routes::RouteTable &table)
{
    // Each page lives under the session folder of the resources, so only the file name differs.
    const auto page = [](const char *file) {
        return QUrl(QStringLiteral("qrc:/Wendox/Core/session/") + QLatin1String(file));
    };
    table.add(QStringLiteral("/auth"), page("SignInPage.qml"));
    table.add(QStringLiteral("/login"), page("SignInPage.qml"));
    table.add(QStringLiteral("/register"), page("SignInPage.qml"));
    table.add(QStringLiteral("/auth/reset-password"), page("ResetPasswordPage.qml"));
    table.add(QStringLiteral("/auth/mfa-support"), page("MfaSupportPage.qml"));
    table.add(QStringLiteral("/auth/verify-email"), page("VerifyEmailPage.qml"));
    table.add(QStringLiteral("/auth/totp-verify"), page("TotpVerifyPage.qml"));
    table.add(QStringLiteral("/auth/totp-setup"), page("TotpSetupPage.qml"));
}

} // namespace wendox
