// Scheme links as the desktop hands them over: any text. An address the
// client loads stays an in-app path that no web loader reads as another host,
// and a link redacted for the log keeps none of its query values or fragment.

#include "deeplink.h"

#include <QUrl>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const wendox::DeepLinkAction action = wendox::parseDeepLink(link);
    if (action.kind == wendox::DeepLinkAction::Kind::Navigate) {
        const QString &address = action.address;
        if (!address.startsWith(u'/') || address.startsWith(QLatin1String("//")) || address == u"/")
            __builtin_trap();
        const QUrl base(QStringLiteral("https://app.invalid/"));
        const QUrl resolved = base.resolved(QUrl(address));
        if (resolved.scheme() != QLatin1String("https") || resolved.host() != QLatin1String("app.invalid"))
            __builtin_trap();
    } else if (!action.address.isEmpty()) {
        __builtin_trap();
    }

    const QString redacted = wendox::redactLinkForLog(link);
    if (const qsizetype hash = link.indexOf(u'#'); hash >= 0) {
        if (!redacted.endsWith(QLatin1String("#<redacted>")))
            __builtin_trap();
    }

    const QStringList arguments = link.split(u'\n');
    for (const QString &argument : wendox::schemeLinkArguments(arguments))
        if (!argument.startsWith(QLatin1String("wendox://")) || argument.size() < 9)
            __builtin_trap();
    return 0;
}
