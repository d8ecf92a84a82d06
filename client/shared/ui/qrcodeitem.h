#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace wendox {

// A QR code of `text` drawn at the item's size (error correction M, margin 1
// unless set), black on white; nothing while the text is empty. `failed` is
// true when the text cannot be drawn as a code at this size (too long for a
// QR code, or fewer pixels than modules).
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY textChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int margin() const { return m_margin; }
    void setMargin(int margin);
    bool ready() const { return m_ready; }
    bool failed() const { return m_failed; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void statusChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void refresh();
    int side() const;

    QString m_text;
    int m_margin = 1;
    int m_modules = 0; // across the code with its margin; 0 when it cannot be made
    bool m_failed = false;
    bool m_ready = false;
    QImage m_image; // drawn for the current text and size
};

} // namespace wendox
