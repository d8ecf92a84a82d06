#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

namespace wendox {

// What the window shows about this build and the service it talks to.
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QUrl serviceBaseUrl READ serviceBaseUrl CONSTANT)

public:
    using QObject::QObject;

    QString productName() const;
    QString version() const;
    QUrl serviceBaseUrl() const;
};

} // namespace wendox
