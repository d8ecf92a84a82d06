#pragma once

#include <QString>
#include <optional>

namespace wendox {

// Installs an update package: a compressed archive of the installation folder
// (the folder `cmake --install` fills: bin/wendox and what lies beside it).
//
// The archive is unpacked into a sibling folder; entries that would land outside
// it, links that point outside it (also by way of links the package made before
// or after), device files and oversized contents refuse the whole package. Only then is the new folder
// swapped in with one rename, and the previous version is kept beside it as "{name}.previous" for rollback.
// Any failure leaves the installed version as it was.
class PackageInstaller {
public:
    static constexpr qint64 defaultMaxUnpackedBytes = qint64(4) << 30;

    // `maxUnpackedBytes` bounds what a package may unpack to, counted as it is
    // written, whatever sizes its entries claim or leave out.
    explicit PackageInstaller(QString installDir, qint64 maxUnpackedBytes = defaultMaxUnpackedBytes);

    // Where a package says which version it holds, relative to the installation folder.
    static constexpr const char *versionFile = "share/wendox/version";

    // Unpacks `archive` and swaps it in when the version it holds is newer than
    // `runningVersion` (so an older signed package never replaces a newer
    // installation). Returns an error text, or nothing on success.
    std::optional<QString> install(const QString &archive, const QString &runningVersion);

    // Puts the previous version back (after a failed start of the new one).
    std::optional<QString> rollback();

    QString previousDir() const;
    // The installation folder that holds this running program, when it is an
    // installed copy (…/bin/wendox); empty for a build-tree program.
    static QString installDirOfRunningProgram();

private:
    std::optional<QString> unpack(const QString &archive, const QString &target);

    QString m_installDir;
    qint64 m_maxUnpackedBytes;
};

} // namespace wendox
