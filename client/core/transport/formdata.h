#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace wendox {

// Fields and files of a form, sent as multipart/form-data the way a browser
// encodes a FormData body.
class FormData {
public:
    void append(const QString &name, const QString &value);
    void append(const QString &name, const QByteArray &bytes, const QString &fileName,
                const QString &contentType = QStringLiteral("application/octet-stream"));

    bool isEmpty() const { return m_parts.isEmpty(); }

    struct Encoded {
        QByteArray body;
        QString contentType; // "multipart/form-data; boundary=..."
    };
    // A fresh random boundary each time unless one is given.
    Encoded encode(const QByteArray &boundary = {}) const;

    bool operator==(const FormData &other) const = default;

private:
    struct Part {
        QString name;
        QByteArray bytes;
        QString fileName;
        QString contentType;
        bool isFile = false;
        bool operator==(const Part &other) const = default;
    };
    QList<Part> m_parts;
};

} // namespace wendox
