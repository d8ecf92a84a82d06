/*
 * Builds a multipart/form-data body from parts kept in the order they were appended. Text fields
 * are stored as UTF-8 and files with their name and type. encode writes for each part a delimiter,
 * a Content-Disposition line, a Content-Type line for files, a blank line and the bytes, then a
 * closing delimiter, and returns the header value that names the same boundary.
 */
#include "formdata.h"

#include <QRandomGenerator>

namespace wendox {

namespace {

// Names and file names go inside quotes: the characters that would end or
// break the quoted text are written as browsers write them.
QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // A name a"b is written as a%22b.
    bytes.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return bytes;
}

QByteArray newBoundary()
{
    // sizeof counts the closing NUL, so subtracting one leaves the 62 characters.
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 22 fixed characters plus 16 random ones make a 38-byte boundary.
    QByteArray boundary("----WendoxFormBoundary");
    for (int i = 0; i < 16; ++i)
        boundary.append(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return boundary;
}

} // namespace

void FormData::append(const QString &name, const QString &value)
{
    m_parts.append({name, value.toUtf8(), {}, {}, false});
}

void FormData::append(const QString &name, const QByteArray &bytes, const QString &fileName,
                      const QString &contentType)
{
    m_parts.append({name, bytes, fileName, contentType, true});
}

FormData::Encoded FormData::encode(const QByteArray &boundary) const
{
    // A boundary that is given is used as it is, which makes the output repeatable.
    const QByteArray marker = boundary.isEmpty() ? newBoundary() : boundary;
    QByteArray body;
    for (const Part &part : m_parts) {
        body += "--" + marker + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quoted(part.name) + '"';
        if (part.isFile) {
            body += "; filename=\"" + quoted(part.fileName) + "\"\r\n";
            QByteArray type = part.contentType.toUtf8();
            // CR and LF are stripped so a content type cannot add header lines.
            type.replace('\r', "").replace('\n', "");
            body += "Content-Type: " + type + "\r\n";
        } else {
            body += "\r\n";
        }
        // Field a=1 with boundary X encodes as "--X\r\nContent-Disposition: form-data;
        // name=\"a\"\r\n\r\n1\r\n--X--\r\n".
        body += "\r\n" + part.bytes + "\r\n";
    }
    body += "--" + marker + "--\r\n";
    return {body, QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(marker)};
}

} // namespace wendox
