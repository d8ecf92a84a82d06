/*
 * Keeps the provider account previews as one compact JSON object in LocalStore under a single key.
 * read, remember and forget each parse the whole object through stored(), and any change writes
 * the whole object back through write(). read returns only providers whose preview has a non-empty
 * email, remember updates the google and microsoft entries from the service's answer, and forget
 * drops one provider.
 */
#include "providerpreviews.h"

#include "localstore.h"

#include <QJsonDocument>

namespace wendox::previews {

namespace {

const QString key = QStringLiteral("oauth_account_previews");

QJsonObject stored(const LocalStore &store)
{
    // A missing or unparsable value gives a document whose object() is empty, so every caller then
    // starts from an empty set.
    return QJsonDocument::fromJson(store.value(key, QString()).toUtf8()).object();
}

void write(LocalStore &store, const QJsonObject &all)
{
    store.setValue(key, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

} // namespace

QVariantMap read(const LocalStore &store)
{
    QVariantMap out;
    const QJsonObject all = stored(store);
    // apple is returned when present but is never written by remember; any other key in the object
    // is ignored.
    for (const QString &provider : {QStringLiteral("google"), QStringLiteral("microsoft"), QStringLiteral("apple")}) {
        const QJsonObject preview = all.value(provider).toObject();
        if (!preview.value(QStringLiteral("email")).toString().isEmpty())
            out.insert(provider, preview.toVariantMap());
    }
    return out;
}

void remember(LocalStore &store, const QJsonObject &oauthInfo, qint64 nowMs)
{
    QJsonObject all = stored(store);
    bool changed = false;
    for (const QString &provider : {QStringLiteral("google"), QStringLiteral("microsoft")}) {
        const QJsonObject info = oauthInfo.value(provider).toObject();
        const QString email = info.value(QStringLiteral("email")).toString();
        // A provider without an email in the answer keeps whatever preview was stored before.
        if (email.isEmpty())
            continue;
        all.insert(provider, QJsonObject{{QStringLiteral("provider"), provider},
                                         {QStringLiteral("email"), email},
                                         {QStringLiteral("name"), info.value(QStringLiteral("name")).toString()},
                                         {QStringLiteral("lastUsed"), double(nowMs)}});
        changed = true;
    }
    // Nothing is written when no provider had an email.
    if (changed)
        write(store, all);
}

void forget(LocalStore &store, const QString &provider)
{
    QJsonObject all = stored(store);
    // An unknown provider causes no write.
    if (all.contains(provider)) {
        all.remove(provider);
        write(store, all);
    }
}

} // namespace wendox::previews
