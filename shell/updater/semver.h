#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace wendox {

// A semantic version (MAJOR.MINOR.PATCH, optional pre-release and build
// metadata) ordered by semantic-versioning precedence.
struct SemVer {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease; // dot-separated identifiers; empty for a release
    QString build;          // ignored when ordering

    static std::optional<SemVer> parse(const QString &text);
    QString toString() const;

    // <0, 0, >0 like strcmp.
    static int compare(const SemVer &a, const SemVer &b);
    friend bool operator<(const SemVer &a, const SemVer &b) { return compare(a, b) < 0; }
    friend bool operator>(const SemVer &a, const SemVer &b) { return compare(a, b) > 0; }
    friend bool operator==(const SemVer &a, const SemVer &b) { return compare(a, b) == 0; }
};

} // namespace wendox
