#include "localservice.h"
#include "updater.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;

namespace {

bool runTool(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// The updater against the local service: manifest, streamed download, signature, installation.
class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        const QString work = m_work.path();
        QVERIFY(runTool(QStringLiteral(MINISIGN_PROGRAM),
                        {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                         QStringLiteral("k.pub"), QStringLiteral("-s"), QStringLiteral("k.key")},
                        work));
        // The new version: an installation folder with its program, packed and signed.
        QVERIFY(writeFile(work + QStringLiteral("/stage/bin/wendox"), "#!/bin/sh\necho 26.12.1\n"));
        QFile::setPermissions(work + QStringLiteral("/stage/bin/wendox"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(runTool(QStringLiteral("tar"),
                        {QStringLiteral("-czf"), QStringLiteral("wendox-26.12.1.tar.gz"),
                         QStringLiteral("-C"), QStringLiteral("stage"), QStringLiteral(".")},
                        work));
        QVERIFY(
            runTool(QStringLiteral(MINISIGN_PROGRAM),
                    {QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"),
                     QStringLiteral("k.key"), QStringLiteral("-m"), QStringLiteral("wendox-26.12.1.tar.gz")},
                    work));
        m_signature = readFile(work + QStringLiteral("/wendox-26.12.1.tar.gz.minisig")).toBase64();
    }

    void cleanupTestCase() { QCOMPARE(m_service.stop(), 0); }

    void noManifestMeansNoUpdate()
    {
        QFile::remove(updatesDir() + QStringLiteral("/latest.json"));
        Updater updater(settings(QString()));
        const auto result = QCoro::waitFor(updater.check());
        QCOMPARE(result.error, QString());
        QVERIFY(!result.update);
    }

    void signedPackageIsInstalled()
    {
        publish(readFile(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz"))));
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));

        Updater updater(settings(install));
        const auto result = QCoro::waitFor(updater.check());
        QCOMPARE(result.error, QString());
        QVERIFY(result.update);
        QCOMPARE(result.update->version, QStringLiteral("26.12.1"));

        QStringList events;
        qint64 received = 0;
        const auto error =
            QCoro::waitFor(updater.downloadAndInstall(*result.update, [&](Updater::Event e, qint64 v) {
                if (e == Updater::Event::Progress)
                    received += v;
                else
                    events << (e == Updater::Event::Started ? QStringLiteral("Started %1").arg(v)
                                                            : QStringLiteral("Finished"));
            }));
        QCOMPARE(error.value_or(QString()), QString());
        const qint64 size = QFileInfo(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz"))).size();
        QCOMPARE(events, (QStringList{QStringLiteral("Started %1").arg(size), QStringLiteral("Finished")}));
        QCOMPARE(received, size);
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("#!/bin/sh\necho 26.12.1\n"));
    }

    void tamperedPackageIsRefusedAndNothingChanges()
    {
        QByteArray package = readFile(m_work.filePath(QStringLiteral("wendox-26.12.1.tar.gz")));
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x01);
        publish(package);
        QTemporaryDir root;
        const QString install = root.filePath(QStringLiteral("wendox"));
        QVERIFY(writeFile(install + QStringLiteral("/bin/wendox"), "old"));

        Updater updater(settings(install));
        const auto result = QCoro::waitFor(updater.check());
        QVERIFY(result.update);
        const auto error =
            QCoro::waitFor(updater.downloadAndInstall(*result.update, [](Updater::Event, qint64) {}));
        QCOMPARE(error.value_or(QString()),
                 QStringLiteral("The update signature does not match the package"));
        QCOMPARE(readFile(install + QStringLiteral("/bin/wendox")), QByteArray("old"));
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("wendox")});
    }

private:
    QString updatesDir() const { return m_service.dataDir() + QStringLiteral("/updates"); }

    void publish(const QByteArray &package)
    {
        QVERIFY(writeFile(updatesDir() + QStringLiteral("/packages/wendox-26.12.1.tar.gz"), package));
        const QJsonObject manifest{
            {QStringLiteral("version"), QStringLiteral("26.12.1")},
            {QStringLiteral("notes"), QStringLiteral("Fixes")},
            {QStringLiteral("platforms"),
             QJsonObject{
                 {updatePlatformKey(),
                  QJsonObject{{QStringLiteral("url"), m_service.baseUrl().toString() +
                                                          QStringLiteral("/api/desktop-updates/packages/"
                                                                         "wendox-26.12.1.tar.gz")},
                              {QStringLiteral("signature"), QString::fromLatin1(m_signature)}}}}}};
        QVERIFY(writeFile(updatesDir() + QStringLiteral("/latest.json"), QJsonDocument(manifest).toJson()));
    }

    UpdaterSettings settings(const QString &installDir) const
    {
        UpdaterSettings s;
        s.endpoint =
            QUrl(m_service.baseUrl().toString() + QStringLiteral("/api/desktop-updates/latest.json"));
        s.publicKey = readFile(m_work.filePath(QStringLiteral("k.pub"))).toBase64();
        s.currentVersion = QStringLiteral("26.12.0");
        s.installDir = installDir;
        s.ssl = m_service.clientConfig().sslConfiguration();
        return s;
    }

    test::LocalService m_service;
    QTemporaryDir m_work;
    QByteArray m_signature;
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
