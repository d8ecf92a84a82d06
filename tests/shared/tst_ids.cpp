/*
 * Tests identifier generation and storage names. newId must give 21 characters drawn from
 * idAlphabet with no repeats over many draws, and an even spread of characters judged by a
 * chi-square bound. sanitizeStorageName turns whitespace and a listed set of characters into
 * single hyphens and keeps everything else. makeStorageKey joins a module path, a fresh id and the
 * sanitised name, so repeated uploads of one name differ and no name adds a path level.
 */
#include "ids.h"
#include "storagename.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

class TestIds : public QObject {
    Q_OBJECT

private slots:
    void idsHaveTheirShape();
    void idCharactersAreUniform();
    void sanitizeStorageName_data();
    void sanitizeStorageName();
    void storageKeys();
};

void TestIds::idsHaveTheirShape()
{
    // The set removes duplicates, so a final size of 10000 means no two ids matched.
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString id = newId();
        QCOMPARE(id.size(), 21);
        for (const QChar c : id)
            QVERIFY2(idAlphabet.contains(c), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 10000);
    QCOMPARE(randomId(8).size(), 8);
    // A length of zero gives empty text.
    QVERIFY(randomId(0).isEmpty());
}

void TestIds::idCharactersAreUniform()
{
    // A modulo bias or a fixed position would show up far beyond this bound:
    // chi-square with 63 degrees of freedom exceeds 130 with probability < 1e-6.
    QList<int> counts(64, 0);
    const int ids = 20000;
    for (int i = 0; i < ids; ++i) {
        for (const QChar c : newId())
            ++counts[idAlphabet.indexOf(c)];
    }
    // Each of the 64 characters is expected 20000 × 21 / 64 = 6562.5 times.
    const double expected = ids * 21.0 / 64.0;
    double chiSquare = 0;
    for (const int n : counts)
        chiSquare += (n - expected) * (n - expected) / expected;
    QVERIFY2(chiSquare < 130, qPrintable(QString::number(chiSquare)));
}

void TestIds::sanitizeStorageName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    QTest::newRow("already safe") << u"Plan_A.v2.pdf"_s << u"Plan_A.v2.pdf"_s;
    QTest::newRow("spaces") << u"Site  plan final.pdf"_s << u"Site-plan-final.pdf"_s;
    // Tab, carriage return and line feed form one run of whitespace and become a single hyphen.
    QTest::newRow("tabs and line breaks") << u"a\t\r\nb"_s << u"a-b"_s;
    QTest::newRow("unicode spaces") << u"a\u00A0b\u2003c\u3000d\uFEFFe"_s << u"a-b-c-d-e"_s;
    QTest::newRow("every listed character") << u"a#b%c&d{e}f\\g<h>i*j?k/l$m!n\"o'p:q@r+s`t|u=v"_s
                                            << u"a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s-t-u-v"_s;
    // A run mixing spaces and listed characters collapses to one hyphen: " #%& " becomes "-".
    QTest::newRow("runs collapse") << u"a #%& b"_s << u"a-b"_s;
    QTest::newRow("existing hyphens collapse") << u"a--b - c"_s << u"a-b-c"_s;
    // A run at either end still becomes a hyphen; nothing is trimmed.
    QTest::newRow("ends are kept") << u" /report/ "_s << u"-report-"_s;
    // Slashes become hyphens while dots stay, so no path separator survives.
    QTest::newRow("path climbing") << u"../../etc/passwd"_s << u"..-..-etc-passwd"_s;
    QTest::newRow("other punctuation stays") << u"a(b)[c];d,e~f^g.h"_s << u"a(b)[c];d,e~f^g.h"_s;
    QTest::newRow("letters beyond ASCII stay") << u"Überprüfung 日本.pdf"_s << u"Überprüfung-日本.pdf"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestIds::sanitizeStorageName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(wendox::sanitizeStorageName(name), safe);
}

void TestIds::storageKeys()
{
    // "Site plan: rev #3.pdf" becomes "Site-plan-rev-3.pdf", since ": " and " #" each collapse to
    // one hyphen. The key places the module path, "/", a 21-character id, and "-" before it.
    const QString key = makeStorageKey(u"org1/proj2/documents", u"Site plan: rev #3.pdf");
    static const QRegularExpression shape(
        u"^org1/proj2/documents/[A-Za-z0-9_-]{21}-Site-plan-rev-3\\.pdf$"_s);
    QVERIFY2(shape.match(key).hasMatch(), qPrintable(key));
    // Two uploads of one name never share a key.
    QVERIFY(makeStorageKey(u"m", u"a.pdf") != makeStorageKey(u"m", u"a.pdf"));
    // A name cannot reach outside its module path.
    QCOMPARE(makeStorageKey(u"m", u"../x").count(u'/'), 1);
}

QTEST_GUILESS_MAIN(TestIds)
#include "tst_ids.moc"
