/*
 * Tests three functions of the deep link code, each driven from a table with one row per case.
 * parseDeepLink sorts a link into a sign-in callback, a navigation with a local address, an
 * unhandled link or an invalid one. redactLinkForLog masks userinfo, query values and fragments
 * before a link is logged. schemeLinkArguments picks the scheme links out of command-line
 * arguments.
 */
#include "deeplink.h"

#include <QTest>

using namespace wendox;
using Kind = DeepLinkAction::Kind;

class TestDeepLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void redact_data();
    void redact();
    void schemeLinkArguments_data();
    void schemeLinkArguments();
};

void TestDeepLink::parse_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<DeepLinkAction::Kind>("kind");
    QTest::addColumn<QString>("address");

    // The address defaults to empty, which is what every kind except Navigate expects.
    const auto row = [](const char *link, Kind kind, const char *address = "") {
        QTest::newRow(link) << QString::fromUtf8(link) << kind << QString::fromUtf8(address);
    };
    // The oauth-callback host gives a sign-in callback whatever query it carries. By contrast,
    // oauth/callback has host oauth and is a plain navigation to /callback.
    row("wendox://oauth-callback?token=abc&returnTo=/projects", Kind::SignInCallback);
    row("wendox://oauth-callback", Kind::SignInCallback);
    row("wendox:///projects?tab=1", Kind::Navigate, "/projects?tab=1");
    row("wendox:///projects", Kind::Navigate, "/projects");
    // A navigation address keeps the path and any non-empty query, drops an empty query and the
    // fragment, and percent-encodes spaces.
    row("wendox:///projects?", Kind::Navigate, "/projects");
    row("wendox:///projects#part", Kind::Navigate, "/projects");
    row("wendox://host/org/1/contracts?x=a%20b", Kind::Navigate, "/org/1/contracts?x=a%20b");
    row("wendox://app/a b", Kind::Navigate, "/a%20b");
    // Extra leading slashes collapse to one, so the address stays a path such as /evil.example/x.
    row("wendox:////evil.example/x", Kind::Navigate, "/evil.example/x");
    row("wendox://////evil.example/x", Kind::Navigate, "/evil.example/x");
    row("wendox://host//x", Kind::Navigate, "/x");
    row("wendox:/projects", Kind::Navigate, "/projects");
    // A link with no path beyond a slash is unhandled, even with a query. wendox:projects, with no
    // slash, is unhandled too.
    row("wendox:", Kind::Unhandled);
    row("wendox:/", Kind::Unhandled);
    row("wendox://", Kind::Unhandled);
    row("wendox:///", Kind::Unhandled);
    row("wendox:///?tab=1", Kind::Unhandled);
    row("wendox://host", Kind::Unhandled);
    row("wendox:projects", Kind::Unhandled);
    row("wendox://oauth/callback", Kind::Navigate, "/callback");
    // Text without the scheme, or with an unparsable host, is invalid.
    row("projects", Kind::Invalid);
    row("", Kind::Invalid);
    row("wendox://[bad/x", Kind::Invalid);
}

void TestDeepLink::parse()
{
    QFETCH(QString, link);
    QFETCH(DeepLinkAction::Kind, kind);
    QFETCH(QString, address);
    QCOMPARE(parseDeepLink(link), (DeepLinkAction{kind, address}));
}

void TestDeepLink::redact_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("logged");

    const auto row = [](const char *link, const char *logged) {
        QTest::newRow(link) << QString::fromUtf8(link) << QString::fromUtf8(logged);
    };
    // Each query value and the fragment become <redacted>, while keys, separators and the host
    // stay. Userinfo before @ is masked, but an @ in the path is not. Text that is not a link is
    // still masked after its ?.
    row("wendox://oauth-callback?token=s3cr3t&returnTo=/p/1",
        "wendox://oauth-callback?token=<redacted>&returnTo=<redacted>");
    row("wendox:///projects", "wendox:///projects");
    row("wendox:///projects?tab=1#frag", "wendox:///projects?tab=<redacted>#<redacted>");
    row("wendox://x?s3cr3t", "wendox://x?<redacted>");
    row("wendox://x?a=1&&b", "wendox://x?a=<redacted>&&<redacted>");
    row("wendox://x?", "wendox://x?");
    row("wendox://user:pw@host/p?q=1", "wendox://<redacted>@host/p?q=<redacted>");
    row("wendox://host/a@b", "wendox://host/a@b");
    row("not a link ?token=x", "not a link ?token=<redacted>");
}

void TestDeepLink::redact()
{
    QFETCH(QString, link);
    QFETCH(QString, logged);
    QCOMPARE(redactLinkForLog(link), logged);
}

void TestDeepLink::schemeLinkArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("links");

    const auto list = [](std::initializer_list<const char *> items) {
        QStringList result;
        for (const char *item : items)
            result.append(QString::fromUtf8(item));
        return result;
    };
    QTest::newRow("none") << list({"/usr/bin/wendox"}) << QStringList{};
    QTest::newRow("in order") << list({"/usr/bin/wendox", "wendox://b", "--x", "wendox://a"})
                              << list({"wendox://b", "wendox://a"});
    QTest::newRow("prefix alone is exactly nine") << list({"wendox://"}) << list({"wendox://"});
    QTest::newRow("too short or no slashes") << list({"wendox:", "wendox:/", "wendox:/x/y"}) << QStringList{};
    QTest::newRow("case matters") << list({"Wendox://x", "WENDOX://x"}) << QStringList{};
    QTest::newRow("not at the start") << list({" wendox://x", "open=wendox://x"}) << QStringList{};
    QTest::newRow("duplicates kept") << list({"wendox://a", "wendox://a"})
                                     << list({"wendox://a", "wendox://a"});
}

void TestDeepLink::schemeLinkArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, links);
    QCOMPARE(wendox::schemeLinkArguments(arguments), links);
}

QTEST_GUILESS_MAIN(TestDeepLink)
#include "tst_deeplink.moc"
