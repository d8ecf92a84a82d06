/*
 * Checks, without a GUI, the rules of the transport layer. They cover how serviceFetch builds the
 * method, URL, headers and body it hands to the installed transport, how paths become absolute
 * URLs, and how the platform follows the installed transport. They also cover which save-dialog
 * filter a file name gets, how a failure message is taken from a response body, how form data is
 * encoded and how error reports are scrubbed or dropped. RecordingTransport stands in for the real
 * transport: it records the last request and answers 200. The data functions carry the expected
 * outcomes row by row.
 */
#include "errorreporter.h"
#include "failure.h"
#include "files.h"
#include "formdata.h"
#include "transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

// Registers the custom types so they can be used as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(wendox::Headers)
Q_DECLARE_METATYPE(wendox::RequestBody)

namespace {

// Records what serviceFetch hands to the transport and answers 200.
class RecordingTransport : public Transport {
public:
    // The platform decides both the base URL it reports and, through serviceFetch, whether the
    // native marker header is added.
    explicit RecordingTransport(Platform platform)
        : m_platform(platform)
    {}

    Platform platform() const override { return m_platform; }
    QString serviceBaseUrl() const override
    {
        // The web platform has no base URL, so paths stay relative. Native platforms get a fixed
        // absolute base.
        return m_platform == Platform::Web ? QString() : u"https://app.wendox.example"_s;
    }
    // Copies the request into sent and answers 200 with no body, so a test can compare exactly
    // what serviceFetch built.
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        sent = request;
        ServiceResponse response;
        response.status = 200;
        co_return response;
    }
    // The file-handling overrides exist only to satisfy the interface. replaceFile reports a
    // failure, and the others succeed with empty results.
    QCoro::Task<Result<QString>> chooseSavePath(QString, QList<FileFilter>) override { co_return QString(); }
    QCoro::Task<Result<void>> writeFile(QString, QByteArray) override { co_return Result<void>(); }
    QCoro::Task<Result<std::shared_ptr<FileWriter>>> replaceFile(QString) override
    {
        co_return Result<std::shared_ptr<FileWriter>>::failure(u"Not written in these tests"_s);
    }
    QCoro::Task<Result<void>> forgetSession() override { co_return Result<void>(); }

    // The most recent request passed to send(). It stays default-constructed until a fetch
    // happens.
    ServiceRequest sent;

private:
    Platform m_platform;
};

// A form with the single text field title = "Site plan". The multipart row looks for that field in
// the encoded body.
FormData sampleForm()
{
    FormData form;
    form.append(u"title"_s, u"Site plan"_s);
    return form;
}

QJsonObject json(const char *text)
{
    // Text that is not valid JSON, or JSON that is not an object, gives an empty object.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestTransportRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestAssembly_data();
    void requestAssembly();
    void toAbsoluteUrl_data();
    void toAbsoluteUrl();
    void platformFollowsTheInstalledTransport();
    void saveDialogFilter_data();
    void saveDialogFilter();
    void failureConvention_data();
    void failureConvention();
    void formDataEncoding();
    void scrubReport_data();
    void scrubReport();
};

// The rows below pin the assembly rules. An empty method becomes GET and methods are upper-cased.
// Native requests gain X-Wendox-Native: 1. Methods other than GET get a leading application/json
// Content-Type unless the caller set a type in any case, or the body is form data.
void TestTransportRules::requestAssembly_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Headers>("callerHeaders");
    QTest::addColumn<RequestBody>("body");
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("sentMethod");
    // For example, "multipart/form-data; boundary=*" accepts any boundary after "boundary=".
    QTest::addColumn<Headers>("sent"); // a value ending in "*" is a prefix
    QTest::addColumn<QByteArray>("sentBody");

    const QString json = u"application/json"_s;
    const Headers::Entry nativeHeader{u"X-Wendox-Native"_s, u"1"_s};
    const Headers::Entry jsonType{u"Content-Type"_s, json};

    // Empty method: GET is assumed. On the desktop the marker is the only header, and there is no
    // body.
    QTest::newRow("GET on the desktop")
        << "" << Headers{} << RequestBody{} << true << "GET" << Headers{nativeHeader} << QByteArray();
    QTest::newRow("GET on the web") << "GET" << Headers{} << RequestBody{} << false << "GET" << Headers{}
                                    << QByteArray();
    // GET carries no Content-Type at all. The caller's headers follow the native marker in their
    // own order.
    QTest::newRow("GET never gets a JSON type")
        << "get" << Headers{{u"Accept"_s, json}} << RequestBody{} << true << "GET"
        << Headers{nativeHeader, {u"Accept"_s, json}} << QByteArray();
    QTest::newRow("POST with text") << "post" << Headers{} << RequestBody{u"{\"a\":1}"_s} << true << "POST"
                                    << Headers{jsonType, nativeHeader} << QByteArray("{\"a\":1}");
    // The JSON type is added even when there is no body to send.
    QTest::newRow("DELETE without a body") << "DELETE" << Headers{} << RequestBody{} << true << "DELETE"
                                           << Headers{jsonType, nativeHeader} << QByteArray();
    // When the caller names a type, no JSON type is added, and the caller's headers come after the
    // marker.
    QTest::newRow("caller's type kept")
        << "POST" << Headers{{u"Content-Type"_s, u"text/csv"_s}} << RequestBody{u"a,b"_s} << true << "POST"
        << Headers{nativeHeader, {u"Content-Type"_s, u"text/csv"_s}} << QByteArray("a,b");
    QTest::newRow("caller's type in lower case")
        << "PUT" << Headers{{u"content-type"_s, u"text/plain"_s}} << RequestBody{u"x"_s} << true << "PUT"
        << Headers{nativeHeader, {u"content-type"_s, u"text/plain"_s}} << QByteArray("x");
    // A caller header matching the marker's name in any case takes the marker's place. The name is
    // written in the canonical case and the caller's value "0" is kept.
    QTest::newRow("caller overrides the native marker in its place")
        << "POST" << Headers{{u"x-wendox-native"_s, u"0"_s}, {u"Accept"_s, json}} << RequestBody{u"{}"_s}
        << true << "POST" << Headers{jsonType, {u"X-Wendox-Native"_s, u"0"_s}, {u"Accept"_s, json}}
        << QByteArray("{}");
    // Form data takes its type from the encoder, placed after the marker. A body of "*" tells the
    // test to check the multipart content instead of exact bytes.
    QTest::newRow("form data gets the encoder's type")
        << "POST" << Headers{} << RequestBody{sampleForm()} << true << "POST"
        << Headers{nativeHeader, {u"Content-Type"_s, u"multipart/form-data; boundary=*"_s}}
        << QByteArray("*");
    // A blob's own type is not used for the header; the bytes are still sent with the JSON type
    // first.
    QTest::newRow("bytes with a type still get JSON first")
        << "POST" << Headers{} << RequestBody{Blob{"\x89PNG", u"image/png"_s}} << true << "POST"
        << Headers{jsonType, nativeHeader} << QByteArray("\x89PNG");
    // An empty string body counts as no body, so the request has none.
    QTest::newRow("an empty body is no data") << "POST" << Headers{} << RequestBody{QString()} << true
                                              << "POST" << Headers{jsonType, nativeHeader} << QByteArray();
}

void TestTransportRules::requestAssembly()
{
    QFETCH(QString, method);
    QFETCH(Headers, callerHeaders);
    QFETCH(RequestBody, body);
    QFETCH(bool, native);
    QFETCH(QString, sentMethod);
    QFETCH(Headers, sent);
    QFETCH(QByteArray, sentBody);

    // The native column chooses the platform, and so whether the base URL and marker appear.
    RecordingTransport transport(native ? Platform::Desktop : Platform::Web);
    FetchInit init{method, callerHeaders, body, {}};
    // waitFor runs the coroutine to completion on this thread, so the recorded request is ready on
    // the next line.
    const Result<ServiceResponse> response = QCoro::waitFor(serviceFetch(transport, u"/api/layout"_s, init));
    QVERIFY2(response.ok(), qPrintable(response.error()));

    QCOMPARE(transport.sent.method, sentMethod);
    // Desktop joins the base and the path, while the web sends the path unchanged.
    QCOMPARE(transport.sent.url, native ? u"https://app.wendox.example/api/layout"_s : u"/api/layout"_s);
    const QList<Headers::Entry> &actual = transport.sent.headers.entries();
    // Counts and order must match exactly; extra or missing headers fail here before any entry is
    // compared.
    QCOMPARE(actual.size(), sent.entries().size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const auto &[name, value] = sent.entries()[i];
        QCOMPARE(actual[i].first, name);
        // Names are compared exactly, case included. A value ending in "*" only has to start with
        // the text before the star.
        if (value.endsWith(u'*'))
            QVERIFY2(actual[i].second.startsWith(value.chopped(1)), qPrintable(actual[i].second));
        else
            QCOMPARE(actual[i].second, value);
    }
    // In the multipart case the boundary is read from the sent header. "multipart/form-data;
    // boundary=XYZ" gives "XYZ" as the text after the first '='.
    if (sentBody == "*") {
        // The multipart body carries the field under the boundary named in the type.
        const QString boundary = transport.sent.headers.value(u"Content-Type").value().section(u'=', 1);
        QVERIFY(transport.sent.body->startsWith("--" + boundary.toLatin1() + "\r\n"));
        QVERIFY(transport.sent.body->contains("name=\"title\"\r\n\r\nSite plan\r\n"));
    } else {
        // An empty expected body means the request must have no body at all, not an empty one.
        QCOMPARE(transport.sent.body.has_value(), !sentBody.isEmpty());
        QCOMPARE(transport.sent.body.value_or(QByteArray()), sentBody);
    }
}

void TestTransportRules::toAbsoluteUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Paths with http, https, blob or data schemes come back unchanged. Other paths are joined to
    // the base with exactly one slash, and an empty base leaves them relative.
    const QString base = u"https://app.wendox.example"_s;
    QTest::newRow("service path") << base << "/api/layout"
                                  << "https://app.wendox.example/api/layout";
    QTest::newRow("with query") << base << "/api/x?a=1"
                                << "https://app.wendox.example/api/x?a=1";
    QTest::newRow("https kept") << base << "https://other.example/a"
                                << "https://other.example/a";
    QTest::newRow("http kept") << base << "http://other.example/a"
                               << "http://other.example/a";
    QTest::newRow("blob kept") << base << "blob:https://app/1234"
                               << "blob:https://app/1234";
    QTest::newRow("data kept") << base << "data:text/plain;base64,QQ=="
                               << "data:text/plain;base64,QQ==";
    QTest::newRow("no leading slash") << base << "api/layout"
                                      << "https://app.wendox.example/api/layout";
    QTest::newRow("web keeps it relative") << ""
                                           << "/api/layout"
                                           << "/api/layout";
    // normaliseServiceBaseUrl drops the trailing slash, so joining with "/api/layout" does not
    // give a double slash.
    QTest::newRow("setting with a trailing slash")
        << normaliseServiceBaseUrl(u"https://app.wendox.example/"_s) << "/api/layout"
        << "https://app.wendox.example/api/layout";
}

void TestTransportRules::toAbsoluteUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(wendox::toAbsoluteUrl(path, base), expected);
}

// The installed transport is process-wide state. The test installs nothing at the start and again
// at the end, so no other test sees its desktop transport.
void TestTransportRules::platformFollowsTheInstalledTransport()
{
    // Without the bridge's transport the client is on the web: relative paths, no native marker.
    installTransport(nullptr);
    QCOMPARE(getPlatform(), Platform::Web);
    QVERIFY(isWeb() && !isNative() && !isDesktop());
    // With nothing installed, the base URL is empty, so relative paths stay relative.
    QCOMPARE(serviceBaseUrl(), QString());
    QCOMPARE(wendox::toAbsoluteUrl(u"/api/layout"_s), u"/api/layout"_s);
    // A fetch without a transport returns this error instead of sending anything.
    QCOMPARE(QCoro::waitFor(serviceFetch(u"/api/layout"_s)).error(), u"No transport is installed"_s);

    // The test keeps its own shared pointer so it can read what the installed transport recorded.
    const auto desktop = std::make_shared<RecordingTransport>(Platform::Desktop);
    installTransport(desktop);
    QCOMPARE(platformName(getPlatform()), u"desktop"_s);
    QVERIFY(isDesktop() && isNative() && !isWeb());
    // The one-argument toAbsoluteUrl uses the installed transport's base URL.
    QCOMPARE(wendox::toAbsoluteUrl(u"/api/layout"_s), u"https://app.wendox.example/api/layout"_s);
    QVERIFY(QCoro::waitFor(serviceFetch(u"/api/layout"_s)).ok());
    QCOMPARE(desktop->sent.url, u"https://app.wendox.example/api/layout"_s);
    // The header lookup ignores case: the lower-case name finds the marker added as
    // "X-Wendox-Native".
    QCOMPARE(desktop->sent.headers.value(u"x-wendox-native"), u"1"_s);
    installTransport(nullptr);
}

void TestTransportRules::saveDialogFilter_data()
{
    // Filters are chosen by the last suffix, compared in lower case.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name"); // empty: no filter
    QTest::addColumn<QStringList>("extensions");

    QTest::newRow("csv") << "register.csv"
                         << "CSV Files" << QStringList{u"csv"_s};
    // "Claim 12.PDF" gives "pdf": the extension is matched in lower case.
    QTest::newRow("upper-case PDF") << "Claim 12.PDF"
                                    << "PDF Documents" << QStringList{u"pdf"_s};
    // Only the part after the last dot counts, so "budget.v2.xlsx" is matched as xlsx.
    QTest::newRow("xlsx") << "budget.v2.xlsx"
                          << "Excel Workbooks" << QStringList{u"xlsx"_s};
    QTest::newRow("xls") << "old.xls"
                         << "Excel Workbooks" << QStringList{u"xls"_s};
    QTest::newRow("zip") << "photos.zip"
                         << "ZIP Archives" << QStringList{u"zip"_s};
    QTest::newRow("png") << "qr.png"
                         << "PNG Images" << QStringList{u"png"_s};
    // jpg maps to a filter that lists both spellings. jpeg on its own has no entry, as the later
    // row shows.
    QTest::newRow("jpg") << "site.JPG"
                         << "JPEG Images" << QStringList{u"jpg"_s, u"jpeg"_s};
    QTest::newRow("json") << "export.json"
                          << "JSON Files" << QStringList{u"json"_s};
    QTest::newRow("xml") << "programme.xml"
                         << "XML Files" << QStringList{u"xml"_s};
    // Extensions without an entry, and names with no dot, give no filter.
    QTest::newRow("txt has none") << "notes.txt"
                                  << "" << QStringList{};
    QTest::newRow("jpeg is not a key") << "site.jpeg"
                                       << "" << QStringList{};
    QTest::newRow("no extension") << "README"
                                  << "" << QStringList{};
}

void TestTransportRules::saveDialogFilter()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    const std::optional<Transport::FileFilter> filter = fileFilterFor(fileName);
    // A filter is expected exactly when the row gives it a name.
    QCOMPARE(filter.has_value(), !name.isEmpty());
    if (filter) {
        QCOMPARE(filter->name, name);
        QCOMPARE(filter->extensions, extensions);
    }
}

// The message is chosen in order: a non-empty string "message", then "error", then the caller's
// action text. Anything that is not a JSON object falls back to the action text.
void TestTransportRules::failureConvention_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantMap>("fields");

    const QString action = u"Failed to add member"_s;
    QTest::newRow("message first") << QByteArray(R"({"message":"Member exists","error":"x"})")
                                   << "Member exists" << QVariantMap{};
    QTest::newRow("error next") << QByteArray(R"({"success":false,"error":"Forbidden"})") << "Forbidden"
                                << QVariantMap{};
    // An empty message counts as absent, so "error" is used.
    QTest::newRow("empty message falls through")
        << QByteArray(R"({"message":"","error":"Nope"})") << "Nope" << QVariantMap{};
    QTest::newRow("neither") << QByteArray(R"({"success":false})") << action << QVariantMap{};
    QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>") << action << QVariantMap{};
    QTest::newRow("empty body") << QByteArray() << action << QVariantMap{};
    QTest::newRow("JSON but not an object") << QByteArray(R"(["Member exists"])") << action << QVariantMap{};
    // A message that is not a string is ignored like a missing one.
    QTest::newRow("message not text") << QByteArray(R"({"message":{"a":1}})") << action << QVariantMap{};
    // Under form.errors each field keeps its first error. An array gives its first entry, a plain
    // string is used as it is, and an empty array leaves the field out.
    QTest::newRow("form errors, first per field")
        << QByteArray(
               R"({"error":"Invalid email address","form":{"errors":{"email":["Invalid email address",)"
               R"("Taken"],"name":[],"phone":"Too short"}}})")
        << "Invalid email address"
        << QVariantMap{{u"email"_s, u"Invalid email address"_s}, {u"phone"_s, u"Too short"_s}};
}

void TestTransportRules::failureConvention()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QVariantMap, fields);
    const ServiceFailure failure = failureFromBody(body, u"Failed to add member"_s);
    QCOMPARE(failure.message, message);
    QVariantMap actual;
    // The field errors are copied into a QVariantMap so they compare with the data column,
    // whatever container failureFromBody uses.
    for (auto it = failure.fieldErrors.cbegin(); it != failure.fieldErrors.cend(); ++it)
        actual.insert(it.key(), it.value());
    QCOMPARE(actual, fields);
}

void TestTransportRules::formDataEncoding()
{
    FormData form;
    // The name has a quote and the value a CR LF, to show how each part of the encoding treats
    // them.
    form.append(u"na\"me"_s, u"Level 2\r\nplan"_s);
    // The length 10 is given explicitly because the bytes contain a NUL that would otherwise end
    // the literal.
    form.append(u"file"_s, QByteArray("%PDF-1.7\0x", 10), u"a\"b.pdf"_s, u"application/pdf\r\nX: y"_s);
    // A fixed boundary makes the whole body predictable for the exact comparison below.
    const FormData::Encoded encoded = form.encode("BOUND");
    QCOMPARE(encoded.contentType, u"multipart/form-data; boundary=BOUND"_s);
    // Quotes in names and file names become %22. CR and LF are removed from the part's content
    // type, so "application/pdf\r\nX: y" stays on one header line. Field values and file bytes are
    // copied unchanged, and the body ends with the closing "--BOUND--".
    const QByteArray expected = "--BOUND\r\n"
                                "Content-Disposition: form-data; name=\"na%22me\"\r\n\r\n"
                                "Level 2\r\nplan\r\n"
                                "--BOUND\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b.pdf\"\r\n"
                                "Content-Type: application/pdfX: y\r\n\r\n" +
                                QByteArray("%PDF-1.7\0x", 10) + "\r\n--BOUND--\r\n";
    QCOMPARE(encoded.body, expected);
    // Two encodings never share a boundary.
    QVERIFY(form.encode().contentType != form.encode().contentType);
}

// A report is dropped, shown by an empty expected object, or kept with its sensitive values
// replaced.
void TestTransportRules::scrubReport_data()
{
    QTest::addColumn<QJsonObject>("report");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("expected"); // empty: dropped

    // Adds tags.platform = "desktop"; the JSON parse-error rules below depend on that tag.
    const auto desktop = [](QJsonObject report) {
        report.insert(u"tags"_s, QJsonObject{{u"platform"_s, u"desktop"_s}});
        return report;
    };
    const int other = int(ReportedError::Kind::Other);
    const int redirect = int(ReportedError::Kind::RoutingRedirect);
    const int httpError = int(ReportedError::Kind::RoutingHttpError);

    // Routing redirects and routing 404s are dropped, while a routing 500 is kept unchanged.
    QTest::newRow("router redirect dropped")
        << desktop(json(R"({"message":"Redirect"})")) << redirect << 302 << QJsonObject{};
    QTest::newRow("router 404 dropped")
        << desktop(json(R"({"message":"Not Found"})")) << httpError << 404 << QJsonObject{};
    QTest::newRow("router 500 kept") << desktop(json(R"({"message":"Internal"})")) << httpError << 500
                                     << desktop(json(R"({"message":"Internal"})"));
    // Kind Other with this archived-project message is dropped.
    QTest::newRow("archived project dropped")
        << desktop(json(R"({"message":"Editing IS NOT AVAILABLE on archived projects"})")) << other << 0
        << QJsonObject{};
    // On the desktop, JSON parse errors are dropped whether they appear in the message or in an
    // exception value.
    QTest::newRow("JSON end on the desktop dropped")
        << desktop(
               json(R"({"message":"x","exception":{"values":[{"value":"Unexpected end of JSON input"}]}})"))
        << other << 0 << QJsonObject{};
    QTest::newRow("JSON token on the desktop dropped")
        << desktop(json(R"({"message":"Unexpected token < in JSON at position 0"})")) << other << 0
        << QJsonObject{};
    QJsonObject web = json(R"({"message":"Unexpected token < in JSON at position 0"})");
    web.insert(u"tags"_s, QJsonObject{{u"platform"_s, u"web"_s}});
    // The same parse error tagged as web is kept unchanged.
    QTest::newRow("JSON token on the web kept") << web << other << 0 << web;

    // Keys match exactly and case-sensitively: "password" is scrubbed and "Password" is not. A
    // matched key loses its whole value, objects included, at any depth and inside arrays. Other
    // keys such as email and count are left alone.
    QTest::newRow("keys scrubbed at any depth, exactly")
        << desktop(json(R"({"message":"m","breadcrumbs":[{"data":{"password":"hunter2","Password":"p",)"
                        R"("body":{"newPassword":"n","nested":[{"token":{"deep":1}}]}}}],)"
                        R"("request":{"data":{"code":"123456","state":"abc","email":"a@b.example"}},)"
                        R"("extra":{"injuryDetails":"cut","emergencyContact":{"name":"A"},"count":3},)"
                        R"("contexts":{"env":{"STRIPE_SECRET_KEY":"sk","DATABASE_URL":"postgres://"}}})"))
        << other << 0
        << desktop(
               json(R"({"message":"m","breadcrumbs":[{"data":{"password":"<scrubbed>","Password":"p",)"
                    R"("body":{"newPassword":"<scrubbed>","nested":[{"token":"<scrubbed>"}]}}}],)"
                    R"("request":{"data":{"code":"<scrubbed>","state":"<scrubbed>","email":"a@b.example"}},)"
                    R"("extra":{"injuryDetails":"<scrubbed>","emergencyContact":"<scrubbed>","count":3},)"
                    R"("contexts":{"env":{"STRIPE_SECRET_KEY":"<scrubbed>","DATABASE_URL":"<scrubbed>"}}})"));
    // Base64 data URLs are replaced even with parameters before ";base64". A data URL without
    // base64 is kept.
    QTest::newRow("data URLs")
        << desktop(
               json(R"({"message":"m","extra":{"signatureImage":"data:image/png;base64,iVBORw0KGgo=",)"
                    R"("list":["data:application/pdf;name=a.pdf;base64,JVBER","data:text/plain,hello"]}})"))
        << other << 0
        << desktop(json(R"({"message":"m","extra":{"signatureImage":"<data-url-scrubbed>",)"
                        R"("list":["<data-url-scrubbed>","data:text/plain,hello"]}})"));
    // Reply addresses at the configured domain are replaced in the message and in exception
    // values. The same address under extra is kept, and so is one at another domain.
    QTest::newRow("reply addresses")
        << desktop(json(R"({"message":"Bounce from reply-ab_C-9.00ff@reply.wendox.example today",)"
                        R"("exception":{"values":[{"value":"to reply-x.1A@reply.wendox.example"}]},)"
                        R"("extra":{"to":"reply-x.zz@reply.wendox.example, reply-y.12@other.example"}})"))
        << other << 0
        << desktop(json(R"({"message":"Bounce from <scrubbed-reply-token> today",)"
                        R"("exception":{"values":[{"value":"to <scrubbed-reply-token>"}]},)"
                        R"("extra":{"to":"reply-x.zz@reply.wendox.example, reply-y.12@other.example"}})"));
}

void TestTransportRules::scrubReport()
{
    QFETCH(QJsonObject, report);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QJsonObject, expected);
    // The row's kind and status are what the routing rules examine.
    const ReportedError error{ReportedError::Kind(kind), status, {}};
    const std::optional<QJsonObject> result =
        wendox::scrubReport(report, error, ScrubSettings{u"reply.wendox.example"_s});
    // An empty expected object means the report must be dropped.
    QCOMPARE(result.has_value(), !expected.isEmpty());
    // Comparing the compact serialised text prints both documents when they differ.
    if (result)
        QCOMPARE(QJsonDocument(*result).toJson(QJsonDocument::Compact),
                 QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

// Nothing here needs a window, so the test runs under a non-GUI application object.
QTEST_GUILESS_MAIN(TestTransportRules)
#include "tst_transportrules.moc"
