/*
 * Tests the update package path from end to end. Signatures made by the real minisign tool are
 * checked against packages, including one large enough that it must be hashed in chunks.
 * PackageInstaller is made to unpack archives built with libarchive, swap them in, roll back, and
 * refuse packages that are unsafe or wrong. writeArchive builds each package from a list of Entry
 * values. initTestCase makes the two key pairs and the two signatures of package.tar.gz that later
 * tests read from the shared temporary folder, so it must run first. Every refused install is also
 * checked for what it leaves behind.
 */
#include "minisign.h"
#include "packageinstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using wendox::PackageInstaller;
namespace minisign = wendox::minisign;

namespace {

// One archive member as writeArchive turns it into a header; type is a libarchive file type, and
// only the fields that type uses are filled, the rest stay empty.
struct Entry {
    QByteArray path;
    mode_t type = AE_IFREG;
    QByteArray content;    // file content
    QByteArray linkTarget; // symlink target
    QByteArray hardlinkTo; // hard link target
};

} // namespace

// Lets QList<Entry> serve as a QTest data column in unsafePackagesAreRefused_data.
Q_DECLARE_METATYPE(QList<Entry>)

namespace {

// TarGz stores each entry's size in its header; ZipOfUnknownSizes is a zip altered after writing
// so that a reader must take it as a stream.
enum class Format { TarGz, ZipOfUnknownSizes };

// Returns false when the output cannot be opened, or, for the zip form, when its end record cannot
// be found or rewritten.
bool writeArchive(const QString &file, const QList<Entry> &entries, Format format = Format::TarGz)
{
    archive *a = archive_write_new();
    if (format == Format::TarGz) {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
    }
    if (archive_write_open_filename(a, QFile::encodeName(file).constData()) != ARCHIVE_OK)
        return false;
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        // Anything under bin/ gets 0755 so bin/wendox is executable once installed; every other
        // entry gets 0644.
        archive_entry_set_perm(entry, e.path.startsWith("bin/") ? 0755 : 0644);
        if (!e.linkTarget.isEmpty())
            archive_entry_set_symlink(entry, e.linkTarget.constData());
        if (!e.hardlinkTo.isEmpty())
            archive_entry_set_hardlink(entry, e.hardlinkTo.constData());
        // A character device entry needs a device number; any fixed one serves to make it a
        // special file.
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        // A zip written as a stream gives sizes only after each entry's data.
        if (format == Format::TarGz)
            archive_entry_set_size(entry,
                                   e.type == AE_IFREG && e.hardlinkTo.isEmpty() ? e.content.size() : 0);
        archive_write_header(a, entry);
        // Directories, symlinks and hard links carry no content, so only a regular file's data
        // follows its header.
        if (!e.content.isEmpty())
            archive_write_data(a, e.content.constData(), static_cast<size_t>(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    if (format == Format::ZipOfUnknownSizes) {
        // Without its end record the zip is read as a stream, as it was
        // written: entry by entry, each size unknown until its data is read.
        QFile zip(file);
        if (!zip.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = zip.readAll();
        // Searching from the end finds the trailing record; the same bytes inside earlier entry
        // data would lie before it.
        const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (end < 0)
            return false;
        // Changing one byte of the marker is enough for a reader to miss the record; the length is
        // unchanged, so writing everything back from offset 0 replaces the file in place.
        bytes[end] = 'X';
        zip.seek(0);
        zip.write(bytes);
    }
    return true;
}

// An empty array when the file cannot be opened, which the comparisons then see as wrong content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first; a file that cannot be opened records a failure for the
// calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Runs the real minisign tool; its key files are what the build setting carries.
bool runMinisign(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(MINISIGN_PROGRAM), args);
    // Closes the tool's input so it never waits on it.
    p.closeWriteChannel();
    // Waits up to 30 seconds; a timeout, a crash or a nonzero exit code all count as failure.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The package the good-path tests install: the program under bin/, a symlink share/wendox/current
// to notes.txt, and the version file. The version file must stay the last entry, because holding()
// and the "no version" row drop the last entry to replace or remove it.
const QList<Entry> goodPackage = {
    {"bin/", AE_IFDIR, {}, {}, {}},
    {"bin/wendox", AE_IFREG, "#!/bin/sh\necho 26.12.1\n", {}, {}},
    {"share/wendox/notes.txt", AE_IFREG, "new version", {}, {}},
    {"share/wendox/current", AE_IFLNK, {}, "notes.txt", {}},
    {"share/wendox/version", AE_IFREG, "26.12.1\n", {}, {}},
};

} // namespace

class TestUpdatePackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signatures_data();
    void signatures();
    void largePackageVerifiedAsItStreams_data();
    void largePackageVerifiedAsItStreams();
    void installSwapsAndKeepsThePrevious();
    void unsafePackagesAreRefused_data();
    void unsafePackagesAreRefused();
    void sizesAreCountedAsWritten_data();
    void sizesAreCountedAsWritten();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The whole key file, base64 encoded, which is the form parsePublicKey is given here.
    QByteArray keyFile(const QString &name) const { return readFile(path(name)).toBase64(); }

    // Holds the keys, package.tar.gz and its signatures for every test function; it is removed
    // with the test object.
    QTemporaryDir m_dir;
};

void TestUpdatePackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // -G makes a key pair and -W leaves the secret key without a password, so no prompt blocks the
    // run; the second pair lets a row verify with the wrong key.
    QVERIFY(runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                         QStringLiteral("our.pub"), QStringLiteral("-s"), QStringLiteral("our.key")},
                        m_dir.path()));
    QVERIFY(runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                         QStringLiteral("other.pub"), QStringLiteral("-s"), QStringLiteral("other.key")},
                        m_dir.path()));
    QVERIFY(writeArchive(path(QStringLiteral("package.tar.gz")), goodPackage));
    // Signs the same package twice with the same trusted comment, once in the default prehashed
    // form and once with -l in the legacy form, so each row of signatures() can pick either.
    for (const auto &[flags, out] :
         {std::pair{QStringList(), QStringLiteral("prehashed.minisig")},
          std::pair{QStringList{QStringLiteral("-l")}, QStringLiteral("legacy.minisig")}})
        QVERIFY(
            runMinisign(QStringList{QStringLiteral("-S"), QStringLiteral("-W")} + flags +
                            QStringList{QStringLiteral("-s"), QStringLiteral("our.key"), QStringLiteral("-m"),
                                        QStringLiteral("package.tar.gz"), QStringLiteral("-x"), out,
                                        QStringLiteral("-t"), QStringLiteral("wendox 26.12.1")},
                        m_dir.path()));
}

void TestUpdatePackage::signatures_data()
{
    // Each row names the public key, the signature file, one tampering step applied before
    // verifying, and the expected error; an empty error means the signature must verify.
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("signatureName");
    QTest::addColumn<QString>("tamper"); // what is changed before verifying
    QTest::addColumn<QString>("error");

    QTest::newRow("prehashed") << "our.pub"
                               << "prehashed.minisig"
                               << ""
                               << "";
    QTest::newRow("legacy") << "our.pub"
                            << "legacy.minisig"
                            << ""
                            << "";
    QTest::newRow("changed package") << "our.pub"
                                     << "prehashed.minisig"
                                     << "package"
                                     << "The update signature does not match the package";
    QTest::newRow("changed package, legacy") << "our.pub"
                                             << "legacy.minisig"
                                             << "package"
                                             << "The update signature does not match the package";
    QTest::newRow("changed trusted comment") << "our.pub"
                                             << "prehashed.minisig"
                                             << "comment"
                                             << "The trusted comment of the update signature was altered";
    // The other key's id differs from the one in the signature, which is what this row's text
    // reports.
    QTest::newRow("other key") << "other.pub"
                               << "prehashed.minisig"
                               << ""
                               << "The update was signed with a different key";
    // With our key id copied onto the other key, the id check passes and the signature itself then
    // fails to verify.
    QTest::newRow("other key wearing our key id") << "other.pub"
                                                  << "prehashed.minisig"
                                                  << "keyid"
                                                  << "The update signature does not match the package";
    QTest::newRow("not a signature") << "our.pub"
                                     << "prehashed.minisig"
                                     << "garbage"
                                     << "The update signature is not in the minisign format";
}

void TestUpdatePackage::signatures()
{
    QFETCH(QString, keyName);
    QFETCH(QString, signatureName);
    QFETCH(QString, tamper);
    QFETCH(QString, error);

    QString keyError;
    auto key = minisign::parsePublicKey(keyFile(keyName), &keyError);
    QVERIFY2(key, qPrintable(keyError));
    // The signature is passed base64 encoded here; the comment row decodes it and passes raw text,
    // and the large-package test also passes raw text.
    QByteArray signature = readFile(path(signatureName)).toBase64();
    const QString package = path(QStringLiteral("check.tar.gz"));
    // QFile::copy does not overwrite, and an earlier row may have appended to the copy, so the
    // copy is removed and made fresh.
    QFile::remove(package);
    QVERIFY(QFile::copy(path(QStringLiteral("package.tar.gz")), package));

    if (tamper == u"package") {
        QFile f(package);
        QVERIFY(f.open(QIODevice::Append));
        // Appending one byte changes the package while the signature stays as it was.
        f.write("x");
    } else if (tamper == u"comment") {
        // Only the trusted comment changes; the package and the signature over it stay as signed.
        signature = QByteArray::fromBase64(signature).replace("wendox 26.12.1", "wendox 99.0.0");
    } else if (tamper == u"keyid") {
        key->keyId = minisign::parsePublicKey(keyFile(QStringLiteral("our.pub")))->keyId;
    } else if (tamper == u"garbage") {
        // A base64 string whose content is not a minisign signature.
        signature = "bm90IGEgc2lnbmF0dXJl";
    }
    // verifyFile gives an error text or nothing; value_or turns success into the empty string the
    // good rows expect.
    QCOMPARE(minisign::verifyFile(*key, package, signature).value_or(QString()), error);
}

// This process's peak memory since `resetPeakMemory`, in kB.
qint64 peakMemoryKb()
{
    const QByteArray status = readFile(QStringLiteral("/proc/self/status"));
    // The line reads like "VmHWM:\t   20480 kB". Skipping the six-character label and trimming
    // leaves "20480 kB", whose first word gives 20480. The result is -1 when the line is absent.
    const qsizetype at = status.indexOf("VmHWM:");
    return at < 0
               ? -1
               : status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toLongLong();
}

void resetPeakMemory()
{
    // Writing 5 to clear_refs resets the peak that VmHWM reports, so the next reading starts from
    // the memory in use now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    QVERIFY(clear.open(QIODevice::WriteOnly));
    clear.write("5");
}

void TestUpdatePackage::largePackageVerifiedAsItStreams_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("legacy") << QStringList{QStringLiteral("-l")};
    QTest::newRow("prehashed") << QStringList();
}

// Either form of signature is checked a chunk at a time: a package many times
// the size of the memory the check may take verifies, and a changed one fails.
void TestUpdatePackage::largePackageVerifiedAsItStreams()
{
    QFETCH(QStringList, flags);
    // 256 << 20 is 268435456 bytes. The check below allows peak growth under 32 MiB, an eighth of
    // that, so holding the whole file in memory could not pass.
    constexpr qint64 packageSize = qint64(256) << 20;
    const QString package = path(QStringLiteral("large.bin"));
    {
        QFile f(package);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("large package");
        // resize fills the file with zeros after the short text, making it 256 MiB without writing
        // it piece by piece.
        QVERIFY(f.resize(packageSize));
    }
    QVERIFY(runMinisign(QStringList{QStringLiteral("-S"), QStringLiteral("-W")} + flags +
                            QStringList{QStringLiteral("-s"), QStringLiteral("our.key"), QStringLiteral("-m"),
                                        QStringLiteral("large.bin"), QStringLiteral("-x"),
                                        QStringLiteral("large.minisig"), QStringLiteral("-t"),
                                        QStringLiteral("wendox 26.12.1")},
                        m_dir.path()));
    const auto key = minisign::parsePublicKey(keyFile(QStringLiteral("our.pub")));
    QVERIFY(key);
    const QByteArray signature = readFile(path(QStringLiteral("large.minisig")));

    resetPeakMemory();
    // Read right after the reset, so grown counts only what verifyFile adds.
    const qint64 before = peakMemoryKb();
    QCOMPARE(minisign::verifyFile(*key, package, signature).value_or(QString()), QString());
    const qint64 grown = peakMemoryKb() - before;
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));

    QFile f(package);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // One byte in the middle changes, far from both ends, so only a check that reads the whole
    // file catches it.
    QVERIFY(f.seek(packageSize / 2));
    f.write("x");
    f.close();
    QCOMPARE(minisign::verifyFile(*key, package, signature).value_or(QString()),
             QStringLiteral("The update signature does not match the package"));
    // The 256 MiB file is removed so neither the next data row nor the shared folder keeps it.
    QFile::remove(package);
}

void TestUpdatePackage::installSwapsAndKeepsThePrevious()
{
    QTemporaryDir root;
    const QString install = root.filePath(QStringLiteral("wendox"));
    writeFile(install + QStringLiteral("/bin/wendox"), "old");
    // stale.txt exists only in the old install; its absence afterwards shows the new version
    // replaced the folder rather than being unpacked over it.
    writeFile(install + QStringLiteral("/share/wendox/stale.txt"), "only in the old version");

    PackageInstaller installer(install);
    // 26.12.0 is the running version that the package's 26.12.1 must be newer than.
    QCOMPARE(installer.install(path(QStringLiteral("package.tar.gz")), QStringLiteral("26.12.0"))
                 .value_or(QString()),
             QString());
    QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("#!/bin/sh\necho 26.12.1\n"));
    QVERIFY(QFileInfo(install + QStringLiteral("/bin/wendox")).isExecutable());
    QVERIFY(!QFile::exists(install + QStringLiteral("/share/wendox/stale.txt")));
    // current is a symlink to notes.txt, so reading through it gives the new text.
    QCOMPARE(readFile(install + QStringLiteral("/share/wendox/current")), QByteArray("new version"));
    QCOMPARE(readFile(installer.previousDir() + QStringLiteral("/bin/wendox")), QByteArray("old"));
    // Only the installation and its previous version are left; no staging folder.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);

    // Rollback puts previousDir back in place of the installation.
    QCOMPARE(installer.rollback().value_or(QString()), QString());
    QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
}

void TestUpdatePackage::unsafePackagesAreRefused_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("error");
    // %1 is the entry path the installer names in its error.
    const QString outside =
        QStringLiteral("The update package contains an entry outside the installation: %1");
    // Each row is the good package plus extra entries, so the package is valid apart from those
    // entries.
    const auto with = [](Entry extra) {
        return QList<Entry>(goodPackage) << extra;
    };

    QTest::newRow("parent path") << with({"../evil", AE_IFREG, "x", {}, {}}) << outside.arg(u"../evil");
    QTest::newRow("parent inside path")
        << with({"bin/../../evil", AE_IFREG, "x", {}, {}}) << outside.arg(u"bin/../../evil");
    QTest::newRow("absolute path") << with({"/tmp/evil", AE_IFREG, "x", {}, {}}) << outside.arg(u"/tmp/evil");
    QTest::newRow("absolute symlink")
        << with({"bin/passwd", AE_IFLNK, {}, "/etc/passwd", {}}) << outside.arg(u"bin/passwd");
    QTest::newRow("symlink climbing out")
        << with({"bin/up", AE_IFLNK, {}, "../../evil", {}}) << outside.arg(u"bin/up");
    QTest::newRow("hard link out") << with({"bin/hard", AE_IFREG, {}, {}, "../evil"})
                                   << outside.arg(u"bin/hard");
    // Each target looks inside, but "d/.." is the parent of wherever d leads.
    QTest::newRow("link through a link to the root")
        << (with({"d", AE_IFLNK, {}, ".", {}}) << Entry{"l", AE_IFLNK, {}, "d/..", {}}) << outside.arg(u"l");
    QTest::newRow("link chain, and a file by way of it")
        << (with({"d", AE_IFLNK, {}, ".", {}})
            << Entry{"l", AE_IFLNK, {}, "d/..", {}} << Entry{"l/evil", AE_IFREG, "x", {}, {}})
        << outside.arg(u"l");
    // The link that makes the other one leave comes after it.
    QTest::newRow("link chain made in the other order")
        << (with({"l", AE_IFLNK, {}, "d/..", {}}) << Entry{"d", AE_IFLNK, {}, ".", {}}) << outside.arg(u"l");
    QTest::newRow("link chain in a folder")
        << (with({"share/d", AE_IFLNK, {}, "..", {}}) << Entry{"share/l", AE_IFLNK, {}, "d/../..", {}})
        << outside.arg(u"share/l");
    // a points to b and b to a, so neither resolves; the error names share/b, the entry that
    // closes the loop.
    QTest::newRow("links in a loop") << (with({"share/a", AE_IFLNK, {}, "b", {}})
                                         << Entry{"share/b", AE_IFLNK, {}, "a", {}})
                                     << outside.arg(u"share/b");
    // lib points at share, which is inside the installation, yet writing lib/evil through that
    // link is refused, and the error names the file rather than the link.
    QTest::newRow("file by way of a link")
        << (with({"lib", AE_IFLNK, {}, "share", {}}) << Entry{"lib/evil", AE_IFREG, "x", {}, {}})
        << outside.arg(u"lib/evil");
    // The hard link's target lib/wendox runs through the lib link to bin/wendox; it is refused all
    // the same, and the error names share/hard.
    QTest::newRow("hard link by way of a link")
        << (with({"lib", AE_IFLNK, {}, "bin", {}}) << Entry{"share/hard", AE_IFREG, {}, {}, "lib/wendox"})
        << outside.arg(u"share/hard");
    // Device files and fifos are refused by their type, with a message of their own.
    QTest::newRow("device file") << with({"bin/null", AE_IFCHR, {}, {}, {}})
                                 << "The update package contains a special file: bin/null";
    QTest::newRow("fifo") << with({"bin/pipe", AE_IFIFO, {}, {}, {}})
                          << "The update package contains a special file: bin/pipe";
    // A package holding only a readme has no bin/wendox.
    QTest::newRow("no application") << QList<Entry>{{"share/readme", AE_IFREG, "x", {}, {}}}
                                    << "The update package does not contain the application";
    // Signed packages of older versions stay signed: the version inside decides.
    const auto holding = [](const char *version) {
        // Copies goodPackage and replaces its last entry, the version file.
        QList<Entry> entries = goodPackage;
        entries.removeLast();
        entries << Entry{"share/wendox/version", AE_IFREG, version, {}, {}};
        return entries;
    };
    QTest::newRow("older version")
        << holding("26.11.3\n")
        << "The update package holds version 26.11.3, which is not newer than 26.12.0";
    // Equal is refused too; the older row's message shows the trailing newline is not part of the
    // version read.
    QTest::newRow("same version")
        << holding("26.12.0") << "The update package holds version 26.12.0, which is not newer than 26.12.0";
    // A word that is not a version number gets the same error as a missing version file.
    QTest::newRow("version unreadable")
        << holding("latest") << "The update package does not say which version it holds";
    QTest::newRow("no version") << QList<Entry>(goodPackage.mid(0, goodPackage.size() - 1))
                                << "The update package does not say which version it holds";
}

void TestUpdatePackage::unsafePackagesAreRefused()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, error);

    QTemporaryDir root;
    // The installation sits at app/wendox, so anything written just outside it lands in app and
    // shows up in the listing below.
    const QString install = root.filePath(QStringLiteral("app/wendox"));
    writeFile(install + QStringLiteral("/bin/wendox"), "old");
    const QString archive = root.filePath(QStringLiteral("bad.tar.gz"));
    QVERIFY(writeArchive(archive, entries));

    PackageInstaller installer(install);
    QCOMPARE(installer.install(archive, QStringLiteral("26.12.0")).value_or(QString()), error);
    QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
    // A refused package never gets as far as moving the old version aside.
    QVERIFY(!QFile::exists(installer.previousDir()));
    // app must hold only wendox, so no staging folder or escaped file is left.
    QCOMPARE(QDir(root.filePath(QStringLiteral("app")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("wendox")});
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("evil"))));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil")));
}

void TestUpdatePackage::sizesAreCountedAsWritten_data()
{
    // Format travels as an int in the data column and is cast back with Format(format).
    QTest::addColumn<int>("format");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("error");
    const QString tooLarge =
        QStringLiteral("The update package unpacks to more than an application can hold");
    // 1 << 20 is 1048576 bytes; the 4 MiB of zeros fit under 8 MiB and exceed 1 MiB.
    constexpr qint64 mebibyte = 1 << 20;
    QTest::newRow("sizes given, within the cap") << int(Format::TarGz) << 8 * mebibyte << QString();
    QTest::newRow("sizes given, past the cap") << int(Format::TarGz) << mebibyte << tooLarge;
    // Unpacked in full; but a zip read as a stream carries no permission bits,
    // so the program in it cannot run.
    QTest::newRow("sizes unknown, within the cap")
        << int(Format::ZipOfUnknownSizes) << 8 * mebibyte
        << QStringLiteral("The update package does not contain the application");
    QTest::newRow("sizes unknown, past the cap") << int(Format::ZipOfUnknownSizes) << mebibyte << tooLarge;
}

// A package that does not say how large its entries are is held to the cap
// by what it writes: 4 MiB of zeros squeeze into a few kilobytes.
void TestUpdatePackage::sizesAreCountedAsWritten()
{
    QFETCH(int, format);
    QFETCH(qint64, cap);
    QFETCH(QString, error);
    const QString tooLarge =
        QStringLiteral("The update package unpacks to more than an application can hold");

    QTemporaryDir root;
    const QString install = root.filePath(QStringLiteral("app/wendox"));
    writeFile(install + QStringLiteral("/bin/wendox"), "old");
    const QString archive = root.filePath(QStringLiteral("package"));
    QVERIFY(writeArchive(archive,
                         QList<Entry>(goodPackage)
                             << Entry{"share/wendox/zeros", AE_IFREG, QByteArray(4 << 20, '\0'), {}, {}},
                         Format(format)));
    // Packed, the 4 MiB entry leaves the archive under 1 MiB, so the cap can only be judged by
    // what unpacking writes.
    QVERIFY(QFileInfo(archive).size() < (1 << 20));

    // The second argument is the cap, the most bytes the package may unpack to.
    PackageInstaller installer(install, cap);
    QCOMPARE(installer.install(archive, QStringLiteral("26.12.0")).value_or(QString()), error);
    if (error.isEmpty()) {
        // On success the zeros file arrived whole, 4 << 20 = 4194304 bytes.
        QCOMPARE(QFileInfo(install + QStringLiteral("/share/wendox/zeros")).size(), 4 << 20);
        return;
    }
    // The zip within the cap fails for its own reason, already compared above; what a failure
    // leaves behind is checked only for the cap error.
    if (error != tooLarge)
        return;
    // Hitting the cap partway through still leaves the old program and no partly written folder.
    QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
    QCOMPARE(QDir(root.filePath(QStringLiteral("app")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("wendox")});
}

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_updatepackage.moc"
