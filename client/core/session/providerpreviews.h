#pragma once

#include <QJsonObject>
#include <QVariantMap>

namespace wendox {

class LocalStore;

// The accounts last used with each identity provider, shown on the sign-in
// screen as "Continue as {name}": kept under "oauth_account_previews" as
// provider -> {provider, email, name, lastUsed}. Unreadable content is empty.
namespace previews {

QVariantMap read(const LocalStore &store);
// From GET /api/auth/oauth-info: a preview for google and microsoft when present.
void remember(LocalStore &store, const QJsonObject &oauthInfo, qint64 nowMs);
void forget(LocalStore &store, const QString &provider);

} // namespace previews
} // namespace wendox
