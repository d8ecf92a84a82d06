#pragma once

#include <QByteArrayView>
#include <QString>

namespace wendox {

// UTF-8 bytes from inside a document as text. QString::fromUtf8 takes a byte
// order mark that starts its input for the encoding's own and drops it; here
// it is a character of the text (U+FEFF) and is kept.
inline QString utf8Text(QByteArrayView bytes)
{
    qsizetype marks = 0;
    while (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
        ++marks;
    }
    QString text = QString::fromUtf8(bytes);
    if (marks > 0)
        text.prepend(QString(marks, QChar(0xFEFF)));
    return text;
}

} // namespace wendox
