#include "deeplink.h"

#include <QUrl>

namespace wendox {

namespace {

const QLatin1String linkPrefix("wendox://");
const QLatin1String signInPrefix("wendox://oauth-callback");
const QLatin1String redacted("<redacted>");

} // namespace

DeepLinkAction parseDeepLink(const QString &link)
{
    if (link.startsWith(signInPrefix))
        return {DeepLinkAction::Kind::SignInCallback, {}};

    // Tolerant, as a web engine parses an address.
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {DeepLinkAction::Kind::Invalid, {}};

    QString path = url.path(QUrl::FullyEncoded);
    // Only an in-app path is ever loaded: "wendox:foo" names no place, and a path
    // that still began with "//" would be read as another host by a web loader, so
    // every run of leading slashes becomes one.
    if (!path.startsWith(u'/'))
        return {DeepLinkAction::Kind::Unhandled, {}};
    qsizetype slashes = 0;
    while (slashes < path.size() && path[slashes] == u'/')
        ++slashes;
    path = u'/' + path.mid(slashes);
    if (path == u"/")
        return {DeepLinkAction::Kind::Unhandled, {}};

    const QString query = url.query(QUrl::FullyEncoded);
    return {DeepLinkAction::Kind::Navigate, query.isEmpty() ? path : path + u'?' + query};
}

QString redactLinkForLog(const QString &link)
{
    QString rest = link;
    QString fragment;
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        fragment = u'#' + redacted;
        rest.truncate(hash);
    }
    QString query;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        QStringList items = rest.mid(question + 1).split(u'&');
        for (QString &item : items) {
            const qsizetype equals = item.indexOf(u'=');
            // A bare item may itself be the secret.
            item =
                equals < 0 ? (item.isEmpty() ? item : QString(redacted)) : item.left(equals + 1) + redacted;
        }
        query = u'?' + items.join(u'&');
        rest.truncate(question);
    }
    // User info sits between "//" and the first "@" of the authority.
    if (const qsizetype authority = rest.indexOf(QLatin1String("//")); authority >= 0) {
        const qsizetype start = authority + 2;
        qsizetype end = rest.indexOf(u'/', start);
        if (end < 0)
            end = rest.size();
        if (const qsizetype at = rest.lastIndexOf(u'@', end - 1); at >= start)
            rest.replace(start, at - start, redacted);
    }
    return rest + query + fragment;
}

QStringList schemeLinkArguments(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments) {
        if (argument.size() >= 9 && argument.startsWith(linkPrefix))
            links.append(argument);
    }
    return links;
}

} // namespace wendox
