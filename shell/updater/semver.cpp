/*
 * Parses, prints and orders semantic versions. parse matches one regular expression, converts the
 * three numbers and rejects numeric pre-release identifiers with leading zeros; build metadata is
 * kept as raw text. compare orders by major, minor and patch, then by pre-release identifiers, and
 * ignores build metadata; the header's operators all go through compare.
 */
#include "semver.h"

#include <QRegularExpression>

namespace wendox {

namespace {

bool isNumeric(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

std::optional<SemVer> SemVer::parse(const QString &text)
{
    // Numbers without leading zeros; identifiers of [0-9A-Za-z-]. A leading "v" is tolerated.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^v?(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    SemVer v;
    bool ok1 = false, ok2 = false, ok3 = false;
    // Text matching the pattern can still overflow: "18446744073709551616.0.0" fails toULongLong
    // and parse returns nothing.
    v.major = m.captured(1).toULongLong(&ok1);
    v.minor = m.captured(2).toULongLong(&ok2);
    v.patch = m.captured(3).toULongLong(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
        // "1.0.0-01" is rejected below, while "1.0.0-0a" is kept because that identifier is not
        // all digits.
        v.preRelease = m.captured(4).split(u'.');
        for (const QString &id : std::as_const(v.preRelease))
            if (isNumeric(id) && id.size() > 1 && id.startsWith(u'0'))
                return std::nullopt;
    }
    v.build = m.captured(5);
    return v;
}

QString SemVer::toString() const
{
    // A leading "v" does not come back: "v1.2.3" prints as "1.2.3".
    QString s = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (!preRelease.isEmpty())
        s += u'-' + preRelease.join(u'.');
    if (!build.isEmpty())
        s += u'+' + build;
    return s;
}

int SemVer::compare(const SemVer &a, const SemVer &b)
{
    for (const auto &[x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y)
            return x < y ? -1 : 1;
    // A release ranks above any of its pre-releases.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty())
        return a.preRelease.isEmpty() == b.preRelease.isEmpty() ? 0 : (a.preRelease.isEmpty() ? 1 : -1);
    // Identifiers are compared pair by pair up to the shorter list's length; the first pair that
    // differs decides.
    for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        const QString &x = a.preRelease[i];
        const QString &y = b.preRelease[i];
        const bool xn = isNumeric(x), yn = isNumeric(y);
        if (xn && yn) {
            // Compare numerically without overflow: longer digit strings are larger.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            // Same-length digit strings compare correctly as text: "12" is below "19".
            if (x != y)
                return x < y ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        } else if (x != y) {
            // Code-unit order, so uppercase ranks before lowercase: "Beta" is below "alpha".
            return QString::compare(x, y, Qt::CaseSensitive) < 0 ? -1 : 1;
        }
    }
    // With an equal prefix, more identifiers rank higher: 1.0.0-alpha is below 1.0.0-alpha.1.
    if (a.preRelease.size() == b.preRelease.size())
        return 0;
    return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

} // namespace wendox
