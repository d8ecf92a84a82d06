/*
 * Tests the URL, file and shell-open access rules from scopes.h with data-driven Qt Test slots,
 * where each _data slot fills a table that QFETCH feeds row by row to the matching slot.
 * initTestCase builds one temporary tree for the whole run: an application data folder, an outside
 * folder and several symbolic links between them. The canonical paths it stores are reused by
 * fileScope and savedPathIsGrantedExactly, which relies on Qt Test running initTestCase before any
 * test function.
 */
#include "scopes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

class TestScopes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void serviceUrlScope_data();
    void serviceUrlScope();
    void patternsFromConfiguration_data();
    void patternsFromConfiguration();

    void fileScope_data();
    void fileScope();
    void savedPathIsGrantedExactly();
    void normalise_data();
    void normalise();

    void shellOpenRule_data();
    void shellOpenRule();

private:
    // Removed, with every link in it, when the test object is destroyed.
    QTemporaryDir m_root;
    QString m_appData;
    QString m_outside;
};

void TestScopes::initTestCase()
{
    QVERIFY(m_root.isValid());
    // root/data is the application data directory; root/outside is any other folder.
    const QDir root(m_root.path());
    QVERIFY(root.mkpath(QStringLiteral("data/sub")));
    QVERIFY(root.mkpath(QStringLiteral("outside")));
    // canonicalFilePath resolves links in the temporary path itself, so these strings match the
    // physical paths that resolve() returns. It yields an empty string for a missing path, which
    // is why the folders are made first.
    m_appData = QFileInfo(root.filePath(QStringLiteral("data"))).canonicalFilePath();
    m_outside = QFileInfo(root.filePath(QStringLiteral("outside"))).canonicalFilePath();
    // A failing QVERIFY returns only from this lambda, so the remaining links are still attempted
    // after a failure is recorded.
    const auto link = [&](const QString &target, const QString &name) {
        QVERIFY(QFile::link(target, root.filePath(name)));
    };
    link(m_outside, QStringLiteral("data/escape"));                                // a directory link out
    // The target does not exist, so the link cannot be followed to a real file, yet it still
    // points outside.
    link(m_outside + QStringLiteral("/new.txt"), QStringLiteral("data/dangling")); // to a file not yet there
    link(m_appData + QStringLiteral("/sub"), QStringLiteral("outside/back")); // from outside into the data
    // A relative target is read from the link's own folder, data/, so it reaches data/sub.
    link(QStringLiteral("sub"), QStringLiteral("data/relative"));             // relative, stays inside
    // Following this link never ends; the "link loop" row expects a refusal, not a hang.
    link(QStringLiteral("loop"), QStringLiteral("data/loop"));                // points at itself
}

// Each URL is checked against two scopes at once: one built from a base URL and a domain, and a
// localhost one whose base carries port 8443.
void TestScopes::serviceUrlScope_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("production");  // base https://app.wendox.example, domain wendox.example
    QTest::addColumn<bool>("development"); // base https://localhost:8443, domain localhost

    // The URL itself names the row, so a failure shows which URL was misjudged.
    const auto row = [](const char *url, bool production, bool development) {
        QTest::newRow(url) << QString::fromUtf8(url) << production << development;
    };
    row("https://app.wendox.example/api/layout", true, false);
    row("https://app.wendox.example", true, false);
    row("https://app.wendox.example/api/projects?page=2&q=a%20b", true, false);
    // An explicit 443 is the default https port, so it is the same origin as the base.
    row("https://app.wendox.example:443/api/layout", true, false);
    row("https://APP.Wendox.Example/api/layout", true, false);
    // Any host exactly one label below the domain is allowed, not only the base host.
    row("https://files.wendox.example/f/1", true, false);
    row("https://wendox.example/api", false, false);
    // Two labels below the domain is one too many, and the bare domain on the row above is refused
    // as well.
    row("https://a.b.wendox.example/api", false, false);
    row("http://app.wendox.example/api/layout", false, false);
    row("https://app.wendox.example:8443/api/layout", false, false);
    row("https://app.wendox.example.evil.com/api", false, false);
    row("https://evilwendox.example/api", false, false);
    row("https://evil.com/app.wendox.example/api", false, false);
    // The host here is the part after '@', not the text before it.
    row("https://app.wendox.example@evil.com/api", false, false);
    // Userinfo is refused even when the host itself would match.
    row("https://user@app.wendox.example/api", false, false);
    row("https://evil.com\\@app.wendox.example/", false, false);
    row("wss://app.wendox.example/socket", false, false);
    row("/api/layout", false, false);
    row("", false, false);
    row("https://localhost:8443/api/layout", false, true);
    row("https://localhost:8443", false, true);
    // The exact-origin rule needs the base's port 8443, while the subdomain rule below it takes a
    // subdomain with no port.
    row("https://localhost/api/layout", false, false);
    row("https://localhost:9443/api/layout", false, false);
    row("http://localhost:8443/api/layout", false, false);
    row("https://media.localhost/x", false, true);
}

void TestScopes::serviceUrlScope()
{
    QFETCH(QString, url);
    QFETCH(bool, production);
    QFETCH(bool, development);

    const UrlScope productionScope = UrlScope::forService(QUrl(QStringLiteral("https://app.wendox.example")),
                                                          QStringLiteral("wendox.example"));
    const UrlScope developmentScope =
        UrlScope::forService(QUrl(QStringLiteral("https://localhost:8443")), QStringLiteral("localhost"));
    QCOMPARE(productionScope.isAllowed(url), production);
    QCOMPARE(developmentScope.isAllowed(url), development);
}

void TestScopes::patternsFromConfiguration_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("production") << "https://app.wendox.example/"
                                << "wendox.example"
                                << QStringList{u"https://app.wendox.example/**"_s,
                                               u"https://*.wendox.example/**"_s};
    QTest::newRow("development port")
        << "https://localhost:8443"
        << "localhost" << QStringList{u"https://localhost:8443/**"_s, u"https://*.localhost/**"_s};
    // The default port is dropped, and an empty domain adds no wildcard pattern.
    QTest::newRow("default port written out") << "https://app.wendox.example:443"
                                              << "" << QStringList{u"https://app.wendox.example/**"_s};
    // With neither setting there are no patterns at all.
    QTest::newRow("nothing configured") << ""
                                        << "" << QStringList{};
}

void TestScopes::patternsFromConfiguration()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, domain);
    QFETCH(QStringList, patterns);
    QCOMPARE(UrlScope::forService(QUrl(baseUrl), domain).patterns(), patterns);
}

void TestScopes::fileScope_data()
{
    QTest::addColumn<QString>("path");     // relative to the temporary root unless absolute
    QTest::addColumn<QString>("resolved"); // relative to the root; empty when refused

    QTest::newRow("data directory itself") << "data"
                                           << "data";
    QTest::newRow("new file in data") << "data/settings.json"
                                      << "data/settings.json";
    QTest::newRow("deep new file") << "data/a/b/c.txt"
                                   << "data/a/b/c.txt";
    QTest::newRow("trailing slash") << "data/sub/"
                                    << "data/sub";
    // Dot segments are resolved before the check: data/./sub/../x becomes data/x.
    QTest::newRow("dot segments inside") << "data/./sub/../x"
                                         << "data/x";
    QTest::newRow("dot-dot out of data") << "data/../outside/x"
                                         << "";
    QTest::newRow("dot-dot to the root") << "data/.."
                                         << "";
    // A string prefix is not enough: data-other shares the letters but is not under data.
    QTest::newRow("sibling with data prefix") << "data-other/x"
                                              << "";
    QTest::newRow("outside") << "outside/x"
                             << "";
    QTest::newRow("link out of data") << "data/escape/x"
                                      << "";
    QTest::newRow("dangling link out of data") << "data/dangling"
                                               << "";
    // The check is made on where the path really leads, and the result is that target, not the
    // path as given.
    QTest::newRow("link from outside into data") << "outside/back/f"
                                                 << "data/sub/f";
    QTest::newRow("relative link inside") << "data/relative/f"
                                          << "data/sub/f";
    // The ".." applies to the link's target: data/escape is outside, outside/.. is the root, and
    // root/data/f is inside again.
    QTest::newRow("dot-dot after a link is physical") << "data/escape/../data/f"
                                                      << "data/f";
    QTest::newRow("link loop") << "data/loop"
                               << "";
    // After the "@" is stripped this is the relative path data/x, which is refused for not being
    // absolute.
    QTest::newRow("relative path") << "@data/x"
                                   << "";
    QTest::newRow("empty") << "@"
                           << "";
}

void TestScopes::fileScope()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);

    // "@" marks a path taken literally instead of under the root.
    const QString given = path.startsWith(u'@') ? path.mid(1) : m_root.path() + u'/' + path;
    // Expected results are built on the canonical root, because resolve returns physical paths.
    const QString canonicalRoot = QFileInfo(m_root.path()).canonicalFilePath();
    const FileScope scope(m_appData);
    const std::optional<QString> result = scope.resolve(given);
    if (resolved.isEmpty())
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
    else
        QCOMPARE(result.value_or(QStringLiteral("<refused>")), canonicalRoot + u'/' + resolved);
}

void TestScopes::savedPathIsGrantedExactly()
{
    FileScope scope(m_appData);
    const QString chosen = m_outside + QStringLiteral("/report.pdf");
    QVERIFY(!scope.isAllowed(chosen));
    // The grant is normalised first, so this spelling grants the same file as chosen. Only that
    // exact path becomes allowed; the lines below check that its sibling, its folder and anything
    // beneath it stay refused.
    scope.grant(m_outside + QStringLiteral("/../outside/./report.pdf"));
    QVERIFY(scope.isAllowed(chosen));
    QVERIFY(!scope.isAllowed(m_outside + QStringLiteral("/other.pdf")));
    QVERIFY(!scope.isAllowed(m_outside));
    QVERIFY(!scope.isAllowed(chosen + QStringLiteral("/x")));
    QCOMPARE(FileScope::refusalMessage(QStringLiteral("/etc/passwd")),
             QStringLiteral("path not allowed on the configured scope: /etc/passwd"));
}

// normalise works on the text alone: it collapses repeated slashes, keeps ".." from climbing above
// the root, and refuses relative paths and any path holding a NUL character.
void TestScopes::normalise_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalised");

    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("dot-dot above root") << "/../../a"
                                        << "/a";
    QTest::newRow("repeated slashes") << "//a///b"
                                      << "/a/b";
    QTest::newRow("relative") << "a/b"
                              << "";
    // The NUL is added as a QChar, because a C string literal would end at it.
    QTest::newRow("nul byte") << QStringLiteral("/a") + QChar(0) + QStringLiteral("b") << "";
}

void TestScopes::normalise()
{
    QFETCH(QString, path);
    QFETCH(QString, normalised);
    // value_or maps a refusal to an empty string, which the table uses as its "refused" value.
    QCOMPARE(FileScope::normalise(path).value_or(QString()), normalised);
}

// By these rows, the allowed targets are lowercase http, https, mailto and tel with at least two
// word characters right after the scheme. Unicode letters and '_' count as word characters, while
// a leading space, a '+' or an extra slash refuses the target.
void TestScopes::shellOpenRule_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");

    const auto row = [](const char *target, bool allowed) {
        const QString text = QString::fromUtf8(target);
        // The row name shows a newline as \n so it prints on one line, while the data keeps the
        // real newline.
        QTest::newRow(QString(text).replace(u'\n', u"\\n"_s).toUtf8().constData()) << text << allowed;
    };
    row("https://example.com", true);
    row("http://example.com/a?b=c", true);
    row("mailto:site@example.com", true);
    row("tel:+4412345", false); // "+" is no word character
    row("tel:01234", true);
    row("https://ab", true);
    row("https://a", false);
    row("mailto:a", false);
    row("https://_x", true);
    row("https://ü.example", true);
    row("https:// example.com", false);
    row("https://a\nb", false);
    row("https:///etc/passwd", false);
    row("HTTPS://example.com", false);
    row("file:///etc/passwd", false);
    row("javascript:alert(1)", false);
    row("/usr/bin/xterm", false);
    row("ftp://example.com", false);
    row(" https://example.com", false);
    row("", false);
}

void TestScopes::shellOpenRule()
{
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    QCOMPARE(shellOpenAllowed(target), allowed);
}

QTEST_GUILESS_MAIN(TestScopes)
#include "tst_scopes.moc"
