#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace wendox {

// The drawing surface of the signature pad: strokes follow the mouse (or a
// pen or finger, which arrive as mouse presses) and are drawn as smooth
// curves in one pen width on white.
class SignatureCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal penWidth READ penWidth WRITE setPenWidth NOTIFY penChanged)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor NOTIFY penChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY strokesChanged)

public:
    explicit SignatureCanvas(QQuickItem *parent = nullptr);

    qreal penWidth() const { return m_penWidth; }
    void setPenWidth(qreal width);
    QColor penColor() const { return m_penColor; }
    void setPenColor(const QColor &color);
    bool isEmpty() const { return m_strokes.isEmpty(); }

    Q_INVOKABLE void clear();
    // The signature at the item's size as a PNG on white,
    // "data:image/png;base64,…"; empty while nothing is drawn.
    Q_INVOKABLE QString toDataUrl() const;
    // The same drawing as an image of the item's size (null while empty).
    QImage toImage() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void penChanged();
    void strokesChanged();
    // A stroke was finished (the pen lifted).
    void strokeEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    void drawStrokes(QPainter &painter) const;

    QList<QList<QPointF>> m_strokes;
    bool m_drawing = false;
    qreal m_penWidth = 2.5;
    QColor m_penColor = QColor(0, 0, 0);
};

} // namespace wendox
