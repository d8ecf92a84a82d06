#include "packageinstaller.h"

#include "semver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace wendox {

namespace {

struct ArchiveReadDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};

// A relative path that stays inside its root once "." and ".." are applied.
bool staysInside(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(u'/'))
        return false;
    int depth = 0;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            --depth;
        else if (part != u".")
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

QString parentOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

// The symbolic links a package has made so far, by their path inside the root.
// A link's target is only inside the root once the links on its way are
// followed: with "d -> .", the target "d/.." is the root's parent.
class PackageLinks {
public:
    // Where `relative` leads once every link on its way is followed, or
    // nothing when it leaves the root or the links loop.
    std::optional<QString> resolve(const QString &relative) const
    {
        QStringList resolved;
        QStringList pending = relative.split(u'/', Qt::SkipEmptyParts);
        int followed = 0;
        while (!pending.isEmpty()) {
            const QString part = pending.takeFirst();
            if (part == u".")
                continue;
            if (part == u"..") {
                if (resolved.isEmpty())
                    return std::nullopt;
                resolved.removeLast();
                continue;
            }
            resolved << part;
            const auto link = m_targets.constFind(resolved.join(u'/'));
            if (link == m_targets.cend())
                continue;
            if (++followed > 40)
                return std::nullopt;
            resolved.removeLast();
            pending = link->split(u'/', Qt::SkipEmptyParts) + pending;
        }
        return resolved.join(u'/');
    }

    // Whether a link lies on the way to `relative` (not counting `relative` itself).
    bool throughLink(const QString &relative) const
    {
        for (QString parent = parentOf(relative); !parent.isEmpty(); parent = parentOf(parent))
            if (m_targets.contains(parent))
                return true;
        return false;
    }

    bool isLink(const QString &relative) const { return m_targets.contains(relative); }

    // Whether the link at `relative` leads inside the root, given the links made so far.
    bool staysInside(const QString &relative) const
    {
        const QString target = m_targets.value(relative);
        const QString parent = parentOf(relative);
        return !target.startsWith(u'/') && resolve(parent.isEmpty() ? target : parent + u'/' + target);
    }

    // A new entry at `relative`: a link to `target`, or anything else when empty.
    void made(const QString &relative, const QString &target)
    {
        if (target.isEmpty())
            m_targets.remove(relative);
        else
            m_targets.insert(relative, target);
    }

    // Each link checked again against all of them: a later link can change
    // where an earlier one leads.
    std::optional<QString> firstEscaping() const
    {
        for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
            if (!staysInside(it.key()))
                return it.key();
        return std::nullopt;
    }

private:
    QHash<QString, QString> m_targets;
};

// Swaps two paths in one step where the file system allows it.
bool exchange(const QString &a, const QString &b)
{
#ifdef RENAME_EXCHANGE
    if (renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                  RENAME_EXCHANGE) == 0)
        return true;
#endif
    // Two renames; the first undone when the second fails.
    const QString aside = a + QStringLiteral(".swap");
    if (!QDir().rename(b, aside))
        return false;
    if (!QDir().rename(a, b)) {
        QDir().rename(aside, b);
        return false;
    }
    return QDir().rename(aside, a);
}

// The version an unpacked package holds, from its version file.
std::optional<SemVer> versionIn(const QString &folder)
{
    QFile file(folder + u'/' + QLatin1String(PackageInstaller::versionFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SemVer::parse(QString::fromUtf8(file.read(64)).trimmed());
}

} // namespace

PackageInstaller::PackageInstaller(QString installDir, qint64 maxUnpackedBytes)
    : m_installDir(QDir::cleanPath(std::move(installDir)))
    , m_maxUnpackedBytes(maxUnpackedBytes)
{}

QString PackageInstaller::previousDir() const
{
    return m_installDir + QStringLiteral(".previous");
}

QString PackageInstaller::installDirOfRunningProgram()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    if (program.dir().dirName() != u"bin")
        return {};
    return QDir::cleanPath(program.absolutePath() + QStringLiteral("/.."));
}

std::optional<QString> PackageInstaller::unpack(const QString &archivePath, const QString &target)
{
    std::unique_ptr<archive, ArchiveReadDeleter> in(archive_read_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_all(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return QStringLiteral("The update package is not a readable archive");

    std::unique_ptr<archive, ArchiveWriteDeleter> out(archive_write_disk_new());
    // Our own checks below refuse escaping names and links; libarchive also
    // refuses to write through a symbolic link the package made. The target
    // is written with symlinks resolved, since that check covers the whole path.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    const QString refused =
        QStringLiteral("The update package contains an entry outside the installation: %1");
    const QString tooLarge =
        QStringLiteral("The update package unpacks to more than an application can hold");
    // What the headers claim, to refuse early, and what was written, for
    // entries whose size is not given (or not true).
    qint64 declared = 0;
    qint64 written = 0;
    int files = 0;
    PackageLinks links;
    archive_entry *entry = nullptr;
    for (int r; (r = archive_read_next_header(in.get(), &entry)) != ARCHIVE_EOF;) {
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return QStringLiteral("The update package is damaged");
        QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        while (name.startsWith(QStringLiteral("./")))
            name.remove(0, 2);
        if (name.isEmpty() || name == u"." || name == u"./")
            continue;
        if (!staysInside(name))
            return refused.arg(name);
        const QString path = QDir::cleanPath(name);
        if (links.throughLink(path))
            return refused.arg(name);
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            // The same file as another entry: never by way of a link.
            const QString other = QDir::cleanPath(QString::fromUtf8(hardlink));
            if (!staysInside(other) || links.throughLink(other) || links.isLink(other))
                return refused.arg(name);
            archive_entry_set_hardlink(entry, QFile::encodeName(target + u'/' + other).constData());
        }
        const mode_t type = archive_entry_filetype(entry);
        if (!archive_entry_hardlink(entry) && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return QStringLiteral("The update package contains a special file: %1").arg(name);
        links.made(path, type == AE_IFLNK ? QString::fromUtf8(archive_entry_symlink(entry)) : QString());
        if (type == AE_IFLNK && !links.staysInside(path))
            return refused.arg(name);
        if (archive_entry_size_is_set(entry))
            declared += archive_entry_size(entry);
        if (declared > m_maxUnpackedBytes || ++files > 100000)
            return tooLarge;
        // Only owner-controlled permission bits; never set-id bits from a package.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_pathname(entry, QFile::encodeName(target + u'/' + name).constData());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return QStringLiteral("The update could not be written: %1")
                .arg(QString::fromUtf8(archive_error_string(out.get())));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (int d; (d = archive_read_data_block(in.get(), &block, &size, &offset)) != ARCHIVE_EOF;) {
            if (d != ARCHIVE_OK)
                return QStringLiteral("The update package is damaged");
            written += qint64(size);
            if (written > m_maxUnpackedBytes || offset > m_maxUnpackedBytes - qint64(size))
                return tooLarge;
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return QStringLiteral("The update could not be written: %1")
                    .arg(QString::fromUtf8(archive_error_string(out.get())));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return QStringLiteral("The update could not be written: %1")
                .arg(QString::fromUtf8(archive_error_string(out.get())));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return QStringLiteral("The update could not be written");
    if (const std::optional<QString> escaping = links.firstEscaping())
        return refused.arg(*escaping);
    return std::nullopt;
}

std::optional<QString> PackageInstaller::install(const QString &archive, const QString &runningVersion)
{
    const std::optional<SemVer> running = SemVer::parse(runningVersion);
    if (!running)
        return QStringLiteral("The running version is not a semantic version");
    const QFileInfo installed(m_installDir);
    if (!installed.isDir())
        return QStringLiteral("The installation folder %1 does not exist").arg(m_installDir);
    const QString staging =
        installed.absolutePath() + QStringLiteral("/.%1.update-%2")
                                       .arg(installed.fileName())
                                       .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    if (!QDir().mkpath(staging))
        return QStringLiteral("The update could not be unpacked next to the installation");
    const auto discard = [&](QString error) {
        QDir(staging).removeRecursively();
        return std::optional<QString>(std::move(error));
    };
    if (auto error = unpack(archive, QFileInfo(staging).canonicalFilePath()))
        return discard(*error);
    const QFileInfo program(staging + QStringLiteral("/bin/wendox"));
    if (!program.isFile() || !program.isExecutable())
        return discard(QStringLiteral("The update package does not contain the application"));
    const std::optional<SemVer> packaged = versionIn(staging);
    if (!packaged)
        return discard(QStringLiteral("The update package does not say which version it holds"));
    if (!(*packaged > *running))
        return discard(QStringLiteral("The update package holds version %1, which is not newer than %2")
                           .arg(packaged->toString(), running->toString()));

    if (!exchange(staging, m_installDir))
        return discard(QStringLiteral("The update could not replace the installed version"));
    // `staging` now holds the version that was running: keep it for rollback.
    QDir(previousDir()).removeRecursively();
    if (!QDir().rename(staging, previousDir()))
        QDir(staging).removeRecursively();
    return std::nullopt;
}

std::optional<QString> PackageInstaller::rollback()
{
    if (!QFileInfo(previousDir()).isDir())
        return QStringLiteral("There is no previous version to go back to");
    if (!exchange(previousDir(), m_installDir))
        return QStringLiteral("The previous version could not be restored");
    return std::nullopt;
}

} // namespace wendox
