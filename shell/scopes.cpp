/*
 * Implements the access checks for URLs, file paths and shell-open targets. Patterns become
 * GlobSegment lists, with host labels split on "." and paths split on "/". matchFrom compares them
 * segment by segment, and wildcardMatch handles "*" inside a single segment. UrlScope parses each
 * pattern text once and drops any that do not fit the expected shape; isAllowed compares scheme,
 * port and query before host and path. FileScope normalises a path by walking it and resolving
 * symbolic links, then checks it against the exact paths granted or its patterns.
 */
#include "scopes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <deque>
#include <filesystem>
#include <system_error>

namespace wendox {

namespace {

// "*" matches any run of characters; nothing else is special.
bool wildcardMatch(QStringView pattern, QStringView text)
{
    qsizetype p = 0;
    qsizetype t = 0;
    // star holds the pattern index of the last "*" and resume the text index it began at; on a
    // mismatch the star swallows one more character. Example "a*c" against "abbc": 'a' matches,
    // "*" sets star=1, 'c' fails on 'b' twice (t=2, then t=3), then matches the final 'c' and
    // succeeds.
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool matchFrom(const QList<GlobSegment> &pattern, qsizetype p, const QStringList &segments, qsizetype s)
{
    // The pattern is used up: the match holds only if every segment has been consumed too.
    if (p == pattern.size())
        return s == segments.size();
    const GlobSegment &segment = pattern[p];
    // Only a non-literal segment of exactly "**" spans segments; each split is tried, from zero
    // segments up to all of the remaining ones, so ["**"] matches both [] and ["a","b"].
    if (!segment.literal && segment.text == u"**") {
        for (qsizetype next = s; next <= segments.size(); ++next) {
            if (matchFrom(pattern, p + 1, segments, next))
                return true;
        }
        return false;
    }
    // Any other pattern segment needs exactly one text segment to consume.
    if (s == segments.size())
        return false;
    const bool matches =
        segment.literal ? segment.text == segments[s] : wildcardMatch(segment.text, segments[s]);
    return matches && matchFrom(pattern, p + 1, segments, s + 1);
}

QList<GlobSegment> globSegments(const QStringList &parts)
{
    QList<GlobSegment> segments;
    segments.reserve(parts.size());
    for (const QString &part : parts)
        segments.append({part, false});
    return segments;
}

int defaultPort(const QString &scheme)
{
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    // -1 for other schemes, the same value QUrl::port() gives when no port is set.
    return -1;
}

QStringList pathSegmentsOf(const QString &absolutePath)
{
    // "/" has no segments; "/a/b" has "a" and "b"; a trailing "/" gives an empty last segment.
    if (absolutePath == u"/")
        return {};
    // mid(1) drops the leading "/", so callers must pass a path starting with "/"; "/a//b" gives
    // "a", "", "b".
    return absolutePath.mid(1).split(u'/');
}

} // namespace

bool globMatchSegments(const QList<GlobSegment> &pattern, const QStringList &segments)
{
    return matchFrom(pattern, 0, segments, 0);
}

UrlScope::UrlScope(const QStringList &patterns)
{
    for (const QString &text : patterns) {
        if (auto pattern = parsePattern(text))
            m_patterns.append(*pattern);
    }
}

UrlScope UrlScope::forService(const QUrl &serviceBaseUrl, const QString &serviceDomain)
{
    QStringList patterns;
    const QString host = serviceBaseUrl.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) {
        const int port = serviceBaseUrl.port();
        const QString authority = port < 0 || port == defaultPort(QStringLiteral("https"))
                                      ? host
                                      : host + u':' + QString::number(port);
        patterns.append(QStringLiteral("https://%1/**").arg(authority));
    }
    // toAce gives the ASCII form of the domain, lowercased to compare with the lowercased hosts in
    // isAllowed; "*" cannot cross ".", so only hosts exactly one label under the domain match.
    const QString domain = QString::fromLatin1(QUrl::toAce(serviceDomain)).toLower();
    if (!domain.isEmpty())
        patterns.append(QStringLiteral("https://*.%1/**").arg(domain));
    return UrlScope(patterns);
}

QUrl UrlScope::parseUrl(const QString &text)
{
    // Tolerant, as a web engine reads an address: stray characters are encoded,
    // never reinterpreted as another host.
    return QUrl(text, QUrl::TolerantMode);
}

std::optional<UrlScope::Pattern> UrlScope::parsePattern(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral(R"(^([a-z][a-z0-9+.-]*)://([^/:?#@]+)(?::([0-9]{1,5}))?(/[^?#]*)$)"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    Pattern pattern;
    pattern.source = text;
    pattern.scheme = match.captured(1);
    pattern.hostLabels = globSegments(match.captured(2).toLower().split(u'.'));
    // Without an explicit port, the scheme's default is used; this is -1 for schemes other than
    // http and https.
    pattern.port = match.hasCaptured(3) ? match.captured(3).toInt() : defaultPort(pattern.scheme);
    pattern.pathSegments = globSegments(pathSegmentsOf(match.captured(4)));
    pattern.anyQuery = !pattern.pathSegments.isEmpty() && pattern.pathSegments.constLast().text == u"**";
    return pattern;
}

bool UrlScope::isAllowed(const QUrl &url) const
{
    // A URL carrying user info is refused before any pattern is tried.
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return false;
    const QStringList hostLabels = host.split(u'.');
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (!path.startsWith(u'/'))
        return false;
    const QStringList pathSegments = pathSegmentsOf(path);
    const bool hasQueryOrFragment = url.hasQuery() || url.hasFragment();

    for (const Pattern &pattern : m_patterns) {
        if (url.scheme() != pattern.scheme || url.port(defaultPort(pattern.scheme)) != pattern.port)
            continue;
        if (hasQueryOrFragment && !pattern.anyQuery)
            continue;
        if (globMatchSegments(pattern.hostLabels, hostLabels) &&
            globMatchSegments(pattern.pathSegments, pathSegments))
            return true;
    }
    return false;
}

QStringList UrlScope::patterns() const
{
    QStringList sources;
    for (const Pattern &pattern : m_patterns)
        sources.append(pattern.source);
    return sources;
}

QString UrlScope::refusalMessage(const QString &url)
{
    return QStringLiteral("url not allowed on the configured scope: %1").arg(url);
}

FileScope::FileScope(const QString &appDataDir, const QStringList &patterns)
    : m_appDataDir(normalise(appDataDir).value_or(QString()))
{
    static const QLatin1String variable("$APPDATA");
    for (const QString &text : patterns) {
        QList<GlobSegment> pattern;
        QString rest = text;
        // "$APPDATA" must stand alone or be followed by "/"; a text such as "$APPDATAX" falls
        // through to the absolute-path check and is dropped.
        if (text == variable || text.startsWith(variable + u'/')) {
            // Without a usable data directory the variable matches nothing.
            if (m_appDataDir.isEmpty())
                continue;
            for (const QString &part : pathSegmentsOf(m_appDataDir))
                pattern.append({part, true});
            rest = text.mid(variable.size());
        } else if (!text.startsWith(u'/')) {
            // Relative patterns are dropped.
            continue;
        }
        if (!rest.isEmpty())
            pattern.append(globSegments(pathSegmentsOf(rest)));
        m_patterns.append(pattern);
    }
}

std::optional<QString> FileScope::normalise(const QString &path)
{
    namespace fs = std::filesystem;
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;

    // The same walk as realpath(3), except that a component that does not exist
    // ends nothing: the rest is taken as written.
    constexpr int maxLinks = 40;
    // links counts every link followed during the whole walk; more than 40 returns nothing, which
    // is how a loop ends.
    int links = 0;
    const fs::path input(QFile::encodeName(path).toStdString());
    const fs::path relativeInput = input.relative_path();
    // pending holds the components still to walk; a link target's components are pushed onto its
    // front, so they are walked before the rest.
    std::deque<fs::path> pending(relativeInput.begin(), relativeInput.end());
    fs::path result = input.root_path();
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // result contains no links at this point, so ".." goes to the real parent; the parent
            // of the root is the root itself.
            result = result.parent_path();
            continue;
        }
        const fs::path next = result / part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(next, error);
        // A missing component, or a non-directory met in the middle, does not stop the walk and
        // the rest is taken as written; any other error, such as a refused permission, returns
        // nothing.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            return std::nullopt;
        if (!error && fs::is_symlink(status)) {
            if (++links > maxLinks)
                return std::nullopt;
            const fs::path target = fs::read_symlink(next, error);
            if (error)
                return std::nullopt;
            // An absolute target restarts from its root; a relative one resolves against the
            // link's directory. For example, "/a/l" pointing to "../b" leaves result "/a", then
            // goes to "/", then "/b".
            if (target.is_absolute())
                result = target.root_path();
            const fs::path relative = target.relative_path();
            pending.insert(pending.begin(), relative.begin(), relative.end());
            continue;
        }
        result = next;
    }
    return QFile::decodeName(QByteArray::fromStdString(result.native()));
}

std::optional<QString> FileScope::resolve(const QString &path) const
{
    const std::optional<QString> normalised = normalise(path);
    if (!normalised)
        return std::nullopt;
    // A granted path must equal the normalised path exactly; no globbing applies to it.
    if (m_granted.contains(*normalised))
        return normalised;
    const QStringList segments = pathSegmentsOf(*normalised);
    for (const QList<GlobSegment> &pattern : m_patterns) {
        if (globMatchSegments(pattern, segments))
            return normalised;
    }
    return std::nullopt;
}

void FileScope::grant(const QString &path)
{
    // A path that cannot be normalised is not granted, and nothing is reported.
    if (const std::optional<QString> normalised = normalise(path))
        m_granted.insert(*normalised);
}

QString FileScope::refusalMessage(const QString &path)
{
    return QStringLiteral("path not allowed on the configured scope: %1").arg(path);
}

bool shellOpenAllowed(const QString &target)
{
    // "." stops at a line break, so the character after the first word character
    // must be an ordinary one.
    static const QRegularExpression rule(QStringLiteral(R"(^(mailto:|tel:|https?://)\w.)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return rule.match(target).hasMatch();
}

QString shellOpenRefusalMessage(const QString &target)
{
    return QStringLiteral("target not allowed by the shell-open rule: %1").arg(target);
}

} // namespace wendox
