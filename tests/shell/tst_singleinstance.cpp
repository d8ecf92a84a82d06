/*
 * Tests SingleInstance, where the first process listens on a local socket and later launches
 * connect to it. Each later launch sends its arguments and working directory in a length-prefixed
 * message, then exits with code 0. Most cases drive a helper program next to the test binary,
 * giving it the socket path through the environment. The helper prints "primary" once it is first,
 * then one JSON line for each launch handed to it. Other cases run SingleInstance in this process
 * and watch its signals with QSignalSpy. init makes a fresh temporary folder for each test
 * function, and cleanup deletes it with any socket file left behind.
 */
#include "appconfig.h"
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>

using namespace wendox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A hand-over message with the given length prefix (the payload's own by default).
QByteArray framed(const QByteArray &payload, std::optional<quint32> length = std::nullopt)
{
    // The prefix is four bytes, big-endian. For example, framed("hello") is 00 00 00 05 followed
    // by the five letters. Passing an explicit length lets a row claim a size that does not match
    // the payload.
    QByteArray message(4, Qt::Uninitialized);
    qToBigEndian(length.value_or(static_cast<quint32>(payload.size())), message.data());
    return message + payload;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void secondLaunchHandsOverAndExits();
    void staleRendezvousIsRecovered();
    void simultaneousLaunchesElectOneFirst();
    void releaseLetsANewProcessBeFirst();
    void restartHandsOffToTheNewProcess();
    void failedRestartTakesLaunchesAgain();
    void unansweredRendezvousEndsTheLaunch();
    void badMessagesAreDropped_data();
    void badMessagesAreDropped();
    void defaultPathIsPrivateToTheUser();

private:
    // A helper process with the given arguments and working directory.
    std::unique_ptr<QProcess> launch(const QStringList &arguments, const QString &workingDirectory = {});
    // Starts a helper and waits until it is the first instance.
    std::unique_ptr<QProcess> launchFirst();

    // Held by pointer so cleanup can remove the folder before the next init makes a new one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(u"app.instance"_s);
}

void TestSingleInstance::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<QProcess> TestSingleInstance::launch(const QStringList &arguments,
                                                     const QString &workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"WENDOX_TEST_INSTANCE"_s, m_path);
    process->setProcessEnvironment(environment);
    // The helper's stderr goes to the test log, leaving stdout for the "primary" line and the JSON
    // lines.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    // Starting is asynchronous; each caller waits for output or for the process to end.
    process->start(QCoreApplication::applicationDirPath() + u"/shell_instance_helper"_s, arguments);
    return process;
}

std::unique_ptr<QProcess> TestSingleInstance::launchFirst()
{
    auto first = launch({});
    // Anything but exactly "primary\n" within 30 seconds yields null, which every caller checks
    // with QVERIFY.
    if (!first->waitForReadyRead(30000) || first->readLine() != "primary\n")
        return nullptr;
    return first;
}

void TestSingleInstance::secondLaunchHandsOverAndExits()
{
    auto first = launchFirst();
    QVERIFY(first);

    const QString workingDirectory = QFileInfo(m_dir->path()).canonicalFilePath();
    // A non-ASCII argument, one with a space and an empty one must all arrive unchanged.
    const QStringList arguments{u"wendox://oauth-callback?token=t&returnTo=/p"_s, u"--flag"_s, u"ä b"_s,
                                u""_s};
    // Two rounds show the first instance goes on serving after one hand-over.
    for (int round = 0; round < 2; ++round) {
        auto second = launch(arguments, workingDirectory);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        // canReadLine is checked first, since the line may already be buffered.
        QVERIFY(first->canReadLine() || first->waitForReadyRead(30000));
        const QJsonObject received = QJsonDocument::fromJson(first->readLine()).object();
        const QStringList handed = received.value(u"arguments"_s).toVariant().toStringList();
        // The first handed argument is the helper's own program path, so only the rest are
        // compared.
        QCOMPARE(handed.mid(1), arguments);
        QVERIFY(handed.constFirst().endsWith(u"shell_instance_helper"_s));
        QCOMPARE(received.value(u"workingDirectory"_s).toString(), workingDirectory);
    }
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TestSingleInstance::staleRendezvousIsRecovered()
{
    auto crashed = launchFirst();
    QVERIFY(crashed);
    crashed->kill(); // SIGKILL: the socket file stays behind
    QVERIFY(crashed->waitForFinished());
    // The socket file is left with no listener, and start must take it over instead of treating it
    // as a live instance.
    QVERIFY(QFileInfo::exists(m_path));

    SingleInstance instance(m_path);
    instance.setTimeout(2s);
    QCOMPARE(instance.start({u"app"_s}, m_dir->path()), SingleInstance::Role::Primary);
    QVERIFY(instance.isListening());

    QSignalSpy launches(&instance, &SingleInstance::secondLaunch);
    auto second = launch({u"wendox:///projects"_s});
    QVERIFY(launches.wait(30000));
    // The first signal argument is the launch's argument list, again led by the program path.
    QCOMPARE(launches.constFirst().at(0).toStringList().mid(1), QStringList{u"wendox:///projects"_s});
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 0);
}

// Four helpers start at once; exactly one must become first and receive the other three.
void TestSingleInstance::simultaneousLaunchesElectOneFirst()
{
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < 4; ++i)
        launches.push_back(launch({u"wendox://launch/%1"_s.arg(i)}));

    // All but one end handed over (code 0); the one left runs as the first.
    const auto ended = [&] {
        return std::count_if(launches.cbegin(), launches.cend(),
                             [](const auto &process) { return process->state() == QProcess::NotRunning; });
    };
    // Polls until three helpers have ended, failing after 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 3, 30000);
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        if (launches[i]->state() == QProcess::NotRunning)
            QCOMPARE(launches[i]->exitCode(), 0);
        else
            first = i;
    }
    QVERIFY(first >= 0);
    QProcess &primary = *launches[first];
    QVERIFY(primary.canReadLine() || primary.waitForReadyRead(30000));
    QCOMPARE(primary.readLine(), QByteArray("primary\n"));

    QStringList received;
    while (received.size() < 3) {
        QVERIFY(primary.canReadLine() || primary.waitForReadyRead(30000));
        const QJsonObject line = QJsonDocument::fromJson(primary.readLine()).object();
        // The last argument identifies the launch. The list is sorted below because arrival order
        // depends on scheduling.
        received.append(line.value(u"arguments"_s).toArray().last().toString());
    }
    received.sort();
    QStringList expected;
    for (int i = 0; i < 4; ++i) {
        if (i != first)
            expected.append(u"wendox://launch/%1"_s.arg(i));
    }
    QCOMPARE(received, expected);
    primary.kill();
    primary.waitForFinished();
}

void TestSingleInstance::releaseLetsANewProcessBeFirst()
{
    SingleInstance instance(m_path);
    QCOMPARE(instance.start({}, {}), SingleInstance::Role::Primary);
    // After release this object still exists but no longer listens, so a new helper can become
    // first.
    instance.release();
    QVERIFY(!instance.isListening());

    auto next = launchFirst();
    QVERIFY(next);
    next->kill();
    next->waitForFinished();
}

void TestSingleInstance::restartHandsOffToTheNewProcess()
{
    auto instance = std::make_unique<SingleInstance>(m_path);
    QCOMPARE(instance->start({}, {}), SingleInstance::Role::Primary);
    QSignalSpy deferred(instance.get(), &SingleInstance::launchDeferred);
    QSignalSpy launches(instance.get(), &SingleInstance::secondLaunch);
    // After handOff, a connecting launch is held and reported through launchDeferred instead of
    // being taken as a second launch.
    instance->handOff();

    // The new process (started by the restart) waits while this one still runs...
    auto next = launch({});
    QVERIFY(deferred.wait(30000));
    QCOMPARE(next->state(), QProcess::Running);
    // No bytes means the held helper has not printed "primary" yet.
    QCOMPARE(next->bytesAvailable(), 0);
    QCOMPARE(launches.size(), 0);
    // ...and becomes the first once it has ended.
    instance.reset();
    QVERIFY(next->waitForReadyRead(30000));
    QCOMPARE(next->readLine(), QByteArray("primary\n"));
    next->kill();
    next->waitForFinished();
}

void TestSingleInstance::failedRestartTakesLaunchesAgain()
{
    SingleInstance instance(m_path);
    QCOMPARE(instance.start({}, {}), SingleInstance::Role::Primary);
    QSignalSpy deferred(&instance, &SingleInstance::launchDeferred);
    QSignalSpy launches(&instance, &SingleInstance::secondLaunch);
    instance.handOff();
    auto waiting = launch({u"wendox://p"_s});
    QVERIFY(deferred.wait(30000));
    // The new process could not be started: this one goes on, and the waiting launch is taken.
    instance.resume();
    QVERIFY(launches.wait(30000));
    QCOMPARE(launches.constFirst().at(0).toStringList().mid(1), QStringList{u"wendox://p"_s});
    QVERIFY(waiting->waitForFinished(30000));
    QCOMPARE(waiting->exitCode(), 0);
    QVERIFY(instance.isListening());
}

void TestSingleInstance::unansweredRendezvousEndsTheLaunch()
{
    // A running process that takes connections but never answers (hung): the
    // application retries, then says so and ends, and opens none of the stores.
    QTemporaryDir home;
    const QString runtime = home.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    // The runtime folder is owner-only, like the folder defaultServerPath uses.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLocalServer hung;
    // The hung server takes the same file name the application derives from its identifier, inside
    // the redirected runtime folder. The application therefore finds a listener that accepts but
    // never replies.
    QVERIFY(
        hung.listen(runtime + u'/' +
                    QFileInfo(SingleInstance::defaultServerPath(AppConfig::fromBuildSettings().appIdentifier))
                        .fileName()));

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    // The data, config and cache folders point at paths that do not exist yet; the final loop
    // checks the application never created them.
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QLatin1String(folder), home.filePath(QLatin1String(folder)));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(WENDOX_PROGRAM), {});
    // The long limit leaves time for the application's retries before it gives up.
    QVERIFY(app.waitForFinished(120000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    QVERIFY(app.readAllStandardError().contains("Wendox is already running but does not respond"));
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        QVERIFY2(!QFileInfo::exists(home.filePath(QLatin1String(folder))), folder);
}

void TestSingleInstance::badMessagesAreDropped_data()
{
    QTest::addColumn<QByteArray>("message");

    // encodeMessage output starts with the four-byte prefix, so mid(4) is the bare payload.
    const QByteArray good = SingleInstance::encodeMessage({u"x"_s}, u"/"_s);
    const QByteArray payload = good.mid(4);
    // A claimed length above maxMessageSize is refused even though only 16 bytes follow.
    QTest::newRow("length over the bound") << framed(QByteArray(16, 'x'), SingleInstance::maxMessageSize + 1);
    QTest::newRow("largest length, nothing behind") << framed({}, 0xffffffffu);
    QTest::newRow("not CBOR") << framed("hello");
    QTest::newRow("CBOR but not a map") << framed(QByteArray::fromHex("83010203"));
    // {"arguments": [10], "workingDirectory": "/"}
    QTest::newRow("argument not text") << framed(QByteArray::fromHex("a2"
                                                                     "69617267756d656e7473"
                                                                     "810a"
                                                                     "70776f726b696e674469726563746f7279"
                                                                     "612f"));
    // {"arguments": [...4294967295 items], nothing more}
    QTest::newRow("array claims more items than sent") << framed(QByteArray::fromHex("a1"
                                                                                     "69617267756d656e7473"
                                                                                     "9affffffff"));
    // The prefix claims three bytes fewer than the payload really has.
    QTest::newRow("length shorter than the payload")
        << framed(payload, static_cast<quint32>(payload.size() - 3));
    // The last two bytes are missing, and the socket closes when it leaves scope.
    QTest::newRow("truncated, then closed") << good.left(good.size() - 2);
    // Only two of the four prefix bytes are sent.
    QTest::newRow("prefix cut") << good.left(2);
}

void TestSingleInstance::badMessagesAreDropped()
{
    QFETCH(QByteArray, message);

    SingleInstance instance(m_path);
    instance.setTimeout(2s);
    QCOMPARE(instance.start({}, {}), SingleInstance::Role::Primary);
    QSignalSpy launches(&instance, &SingleInstance::secondLaunch);

    {
        QLocalSocket bad;
        bad.connectToServer(m_path);
        QVERIFY(bad.waitForConnected(5000));
        bad.write(message);
        QVERIFY(bad.waitForBytesWritten(5000));
        // Cut off at once, or left waiting for the rest: never acknowledged.
        std::ignore = QTest::qWaitFor([&] { return bad.state() == QLocalSocket::UnconnectedState; }, 300);
        QCOMPARE(bad.bytesAvailable(), 0);
    }
    // The short wait lets any queued signal arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(launches.size(), 0);

    // Still serving the next launch.
    auto next = launch({u"ok"_s}, m_dir->path());
    QVERIFY(launches.wait(30000));
    QCOMPARE(launches.constFirst().at(0).toStringList().mid(1), QStringList{u"ok"_s});
    QVERIFY(next->waitForFinished(30000));
    QCOMPARE(next->exitCode(), 0);
}

void TestSingleInstance::defaultPathIsPrivateToTheUser()
{
    const QString path = SingleInstance::defaultServerPath(u"com.example/wen dox"_s);
    QVERIFY(!path.isEmpty());
    // The '/' and the space in the identifier become '_', and ".instance" is appended.
    QCOMPARE(QFileInfo(path).fileName(), u"com.example_wen_dox.instance"_s);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The folder holding the socket must grant nothing to group or others.
    QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & others, QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
