#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace wendox {

// A QR code of `text` drawn at the item's size (error correction M, margin 1
// unless set), black on white; nothing while the text is empty or too long.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY textChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int margin() const { return m_margin; }
    void setMargin(int margin);
    bool ready() const { return !m_text.isEmpty(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    int m_margin = 1;
};

} // namespace wendox
