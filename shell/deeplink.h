#pragma once

#include <QString>
#include <QStringList>

namespace wendox {

// What the client does with one scheme link.
struct DeepLinkAction {
    enum class Kind {
        SignInCallback, // "wendox://oauth-callback...": the sign-in completes with the link
        Navigate,       // load the in-app address
        Unhandled,      // nothing to do (no path, or not an in-app path)
        Invalid,        // the link is not a URL at all
    };
    Kind kind = Kind::Unhandled;
    // The in-app address (path, then "?" and the query when there is one) for Navigate.
    QString address;

    friend bool operator==(const DeepLinkAction &, const DeepLinkAction &) = default;
};

inline constexpr QLatin1String deepLinkScheme("wendox");

DeepLinkAction parseDeepLink(const QString &link);

// The link with its query values, fragment and user info replaced, so it can be
// logged: a sign-in link carries a one-time token.
QString redactLinkForLog(const QString &link);

// The arguments of a launch that are scheme links, in their order: at least 9
// characters and starting with "wendox://".
QStringList schemeLinkArguments(const QStringList &arguments);

} // namespace wendox
