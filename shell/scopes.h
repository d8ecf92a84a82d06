#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace wendox {

// One segment of a glob pattern: a literal, or a text where "*" matches any run
// of characters within the segment; "**" alone matches any number of segments.
struct GlobSegment {
    QString text;
    bool literal = false;
};

bool globMatchSegments(const QList<GlobSegment> &pattern, const QStringList &segments);

// Which URLs the HTTP commands may reach. A pattern is "scheme://host[:port]/path",
// matched over the parsed URL: "*" within one host label or path segment, "**"
// any number of them. A pattern without a port means the scheme's default port;
// a pattern ending in "/**" accepts any query. User info is never accepted.
class UrlScope {
public:
    UrlScope() = default;
    explicit UrlScope(const QStringList &patterns);

    // The service's origin and every host one label under its domain, over https.
    static UrlScope forService(const QUrl &serviceBaseUrl, const QString &serviceDomain);

    // The one way a request URL text is read: the scope check and the request
    // that is sent must see the same host.
    static QUrl parseUrl(const QString &text);

    bool isAllowed(const QUrl &url) const;
    bool isAllowed(const QString &url) const { return isAllowed(parseUrl(url)); }
    QStringList patterns() const;

    static QString refusalMessage(const QString &url);

private:
    struct Pattern {
        QString source;
        QString scheme;
        QList<GlobSegment> hostLabels;
        int port = -1;
        QList<GlobSegment> pathSegments;
        bool anyQuery = false;
    };
    static std::optional<Pattern> parsePattern(const QString &text);

    QList<Pattern> m_patterns;
};

// Which paths the file commands may touch: "$APPDATA" and everything below it,
// plus the paths the user chose in a save dialog of this run. Paths are absolute
// and normalised before matching: "." and ".." removed, symbolic links resolved
// wherever they exist (dangling ones included), so nothing escapes through a link.
class FileScope {
public:
    explicit FileScope(const QString &appDataDir,
                       const QStringList &patterns = {QStringLiteral("$APPDATA"),
                                                      QStringLiteral("$APPDATA/**")});

    // The normalised absolute form of path, or nothing for a relative path, a
    // link loop or a link that cannot be read.
    static std::optional<QString> normalise(const QString &path);

    // The normalised path when it is in the scope.
    std::optional<QString> resolve(const QString &path) const;
    bool isAllowed(const QString &path) const { return resolve(path).has_value(); }

    // A save dialog grants the chosen path for the rest of the run.
    void grant(const QString &path);

    QString appDataDir() const { return m_appDataDir; }

    static QString refusalMessage(const QString &path);

private:
    QString m_appDataDir;
    QList<QList<GlobSegment>> m_patterns;
    QSet<QString> m_granted;
};

// Targets the shell may hand to the system's default programs: "mailto:", "tel:",
// "http://" or "https://", then a letter, digit or underscore and at least one
// more character.
bool shellOpenAllowed(const QString &target);
QString shellOpenRefusalMessage(const QString &target);

} // namespace wendox
