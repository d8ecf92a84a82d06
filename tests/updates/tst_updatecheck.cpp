/*
 * Checks how version strings are parsed and ordered, and how an update manifest response is turned
 * into an offered update or an error. SemVer::parse is tried on valid and invalid strings, and
 * compare must be antisymmetric. evaluateManifest is run against status codes and bodies with a
 * fixed platform key and current version. The last test accepts the platform key this build
 * reports.
 */
#include "manifest.h"
#include "semver.h"

#include <QTest>

using wendox::evaluateManifest;
using wendox::SemVer;

class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    // Rows follow semantic-version precedence. The order is -1, 0 or 1 for a compared to b.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("patch") << "26.12.1"
                               << "26.12.0" << 1;
        QTest::newRow("equal") << "26.12.0"
                               << "26.12.0" << 0;
        // Parts are compared as numbers, so 10 ranks above 9 although "10" sorts below "9" as
        // text.
        QTest::newRow("numeric, not text") << "26.10.0"
                                           << "26.9.0" << 1;
        QTest::newRow("major wins") << "27.0.0"
                                    << "26.99.99" << 1;
        // A pre-release ranks below its own release but above any earlier release.
        QTest::newRow("pre-release below release") << "26.12.1-beta.1"
                                                   << "26.12.1" << -1;
        QTest::newRow("pre-release above older release") << "26.12.1-beta.1"
                                                         << "26.12.0" << 1;
        QTest::newRow("numeric identifiers numerically") << "1.0.0-beta.11"
                                                         << "1.0.0-beta.2" << 1;
        // Numeric identifiers rank below alphanumeric ones, and among themselves they compare
        // numerically, as 11 over 2 shows.
        QTest::newRow("numeric below alphanumeric") << "1.0.0-1"
                                                    << "1.0.0-alpha" << -1;
        // When all shared identifiers are equal, the longer pre-release list ranks higher.
        QTest::newRow("longer pre-release set ranks higher") << "1.0.0-alpha.1"
                                                             << "1.0.0-alpha" << 1;
        QTest::newRow("build metadata ignored") << "1.0.0+abc"
                                                << "1.0.0+def" << 0;
        // Build metadata after '+' and a leading 'v' do not affect the order.
        QTest::newRow("leading v tolerated") << "v26.12.1"
                                             << "26.12.1" << 0;
        // The identifier has more digits than a 64-bit integer holds, yet it must still rank above
        // 9.
        QTest::newRow("huge numbers") << "1.0.0-99999999999999999999"
                                      << "1.0.0-9" << 1;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto va = SemVer::parse(a);
        const auto vb = SemVer::parse(b);
        // Every row must parse before its order is checked.
        QVERIFY(va && vb);
        QCOMPARE(SemVer::compare(*va, *vb), order);
        // Swapping the operands must flip the sign of the result.
        QCOMPARE(SemVer::compare(*vb, *va), -order);
    }

    void invalidVersions_data()
    {
        QTest::addColumn<QString>("text");
        // Rejected: fewer or more than three core parts, leading zeros in core parts or numeric
        // pre-release identifiers, non-numeric parts, and an empty pre-release or build section.
        // The empty string is also its own row tag.
        for (const char *bad :
             {"", "26.12", "26.12.0.1", "026.12.0", "26.x.0", "1.0.0-", "1.0.0-01", "1.0.0+"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
    }
    void invalidVersions()
    {
        QFETCH(QString, text);
        QVERIFY(!SemVer::parse(text));
    }

    void manifest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty version means no update is offered, and an empty error means none is reported.
        QTest::addColumn<QString>("version"); // offered version, empty for none
        QTest::addColumn<QString>("error");

        // The platforms map is keyed by platform; the key passed in the test, linux-x86_64,
        // selects the URL and signature.
        const QByteArray platforms =
            "{\"version\":\"26.12.1\",\"notes\":\"Fixes\",\"pub_date\":\"2026-12-01T00:00:00Z\", "
            "\"platforms\":{\"linux-x86_64\":{\"url\":\"https://u.example/"
            "p.tar.gz\",\"signature\":\"c2ln\"}}}";
        QTest::newRow("platforms entry") << 200 << platforms << "26.12.1"
                                         << "";
        // Without a platforms map, top-level url and signature fields are used.
        QTest::newRow("flat url and signature")
            << 200
            << QByteArray(
                   "{\"version\":\"26.12.1\",\"url\":\"https://u.example/p.tar.gz\",\"signature\":\"c2ln\"}")
            << "26.12.1"
            << "";
        // A version equal to or older than the current one offers nothing and is not an error,
        // even without url and signature.
        QTest::newRow("same version is no update")
            << 200
            << QByteArray("{\"version\":\"26.12.0\",\"url\":\"https://u.example/p\",\"signature\":\"c2ln\"}")
            << ""
            << "";
        QTest::newRow("older version is no update") << 200 << QByteArray("{\"version\":\"26.11.9\"}") << ""
                                                    << "";
        // 204 means no update; another non-success status becomes an error that names the status.
        QTest::newRow("204 is no update") << 204 << QByteArray() << ""
                                          << "";
        QTest::newRow("server error") << 500 << QByteArray("oops") << ""
                                      << "The update service answered with status 500";
        QTest::newRow("this platform missing")
            << 200
            << QByteArray("{\"version\":\"26.12.1\",\"platforms\":{\"darwin-aarch64\":{\"url\":\"https://u/"
                          "p\",\"signature\":\"s\"}}}")
            << ""
            << "The platform linux-x86_64 was not found on the updater response";
        QTest::newRow("url without signature")
            << 200 << QByteArray("{\"version\":\"26.12.1\",\"url\":\"https://u.example/p\"}") << ""
            << "The signature field was not set on the updater response";
        QTest::newRow("signature without url")
            << 200 << QByteArray("{\"version\":\"26.12.1\",\"signature\":\"c2ln\"}") << ""
            << "The url field was not set on the updater response";
        // The package URL must be a web address and must use https; the http error quotes the URL.
        QTest::newRow("not a web address")
            << 200
            << QByteArray("{\"version\":\"26.12.1\",\"url\":\"file:///etc/passwd\",\"signature\":\"c2ln\"}")
            << ""
            << "The url field of the updater response is not a web address";
        QTest::newRow("package over plain http")
            << 200
            << QByteArray(
                   "{\"version\":\"26.12.1\",\"url\":\"http://u.example/p.tar.gz\",\"signature\":\"c2ln\"}")
            << ""
            << "The update package must be downloaded over https: http://u.example/p.tar.gz";
        // Unparseable bodies and missing or invalid versions give their own errors.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << ""
                                  << "The update manifest is not valid JSON";
        QTest::newRow("no version") << 200 << QByteArray("{\"url\":\"https://u/p\",\"signature\":\"s\"}")
                                    << ""
                                    << "The update manifest has no valid version";
    }
    void manifest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, error);
        // The current version is 26.12.0, so only 26.12.1 counts as newer in these rows.
        const auto outcome = evaluateManifest(status, body, QStringLiteral("linux-x86_64"),
                                              *SemVer::parse(QStringLiteral("26.12.0")));
        QCOMPARE(outcome.error, error);
        // A missing update is compared as an empty string, which matches the rows that offer
        // nothing.
        QCOMPARE(outcome.update ? outcome.update->version : QString(), version);
        if (outcome.update) {
            QCOMPARE(outcome.update->currentVersion, QStringLiteral("26.12.0"));
            // The signature is compared as the manifest's text, not decoded.
            QCOMPARE(outcome.update->signature, QByteArray("c2ln"));
        }
    }

    void platformKeyOfThisBuild()
    {
        const QString key = wendox::updatePlatformKey();
        // The key depends on the build target; Linux builds must report one of the two known keys,
        // and macOS builds any darwin key.
        QVERIFY2(key == u"linux-x86_64" || key == u"linux-aarch64" || key.startsWith(u"darwin-"),
                 qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
