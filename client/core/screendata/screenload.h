#pragma once

#include "screendata.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>

namespace wendox {

// One load of a screen as its controller holds it: the cached copy at once,
// the fresh data after, and what the page shows meanwhile (`state`):
//   "loading"       nothing to show yet: the skeleton
//   "ready"         data is shown (tagged `offline`: "live" or "cached")
//   "notAvailable"  the "Not available offline" panel in place of the rows
//   "error"         the error panel with `error`
// A result that arrives after the screen was left, or after a newer load
// began, is dropped.
class ScreenLoad : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's controller owns its load")
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString offline READ offline NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int errorStatus READ errorStatus NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(bool hasCachedAt READ hasCachedAt NOTIFY changed)
    // When the offline copy shown was taken (ms since the epoch), -1 when unknown.
    Q_PROPERTY(double cachedAt READ cachedAt NOTIFY changed)

public:
    struct Source {
        QString key;
        ScreenData::Fetcher fetcher;
        QJsonObject emptyShape;
        ScreenData::Mirror mirror;
        // The screen's own sentence for an error without a message.
        QString fallbackError;
    };

    explicit ScreenLoad(QObject *parent = nullptr);
    ~ScreenLoad() override;

    QString state() const { return m_state; }
    QString offline() const { return m_data.value(QStringLiteral("_offline")).toString(); }
    QString error() const { return m_error; }
    // The HTTP status behind `error`, 0 when it was no HTTP error.
    int errorStatus() const { return m_errorStatus; }
    bool busy() const { return m_busy; }
    bool retrying() const { return m_retrying; }
    bool hasCachedAt() const { return m_data.value(QStringLiteral("_cachedAt")).isDouble(); }
    double cachedAt() const
    {
        return hasCachedAt() ? m_data.value(QStringLiteral("_cachedAt")).toDouble() : -1;
    }
    // What is shown now (the empty shape when unavailable).
    const QJsonObject &data() const { return m_data; }
    // The answer's text of what is shown, for a screen that reads its list
    // from it (its source's fetcher is a text endpoint); empty otherwise.
    const QByteArray &text() const { return m_text; }

    // Loads the source (again, dropping a load still running); returns once
    // the fresh result is applied. Later reloads use the same source.
    QCoro::Task<> start(ScreenData *loader, Source source);
    // What "Retry" runs instead of reloading this source, when the screen has its own.
    void setRetryAction(std::function<QCoro::Task<>()> action) { m_retryAction = std::move(action); }

    Q_INVOKABLE void reload();
    // The screen let go of this load: a running one is dropped and reloads
    // leave it alone until it starts again.
    void stop();
    // "Retry": a press while one runs does nothing.
    Q_INVOKABLE void retry();
    QCoro::Task<> runRetry();

    Q_INVOKABLE QString cachedLineAt(double nowMs) const { return cachedLine(cachedAt(), nowMs); }
    // The line for a copy taken at `cachedAtMs` (-1: unknown), for bindings that follow `cachedAt`.
    Q_INVOKABLE QString cachedLine(double cachedAtMs, double nowMs) const;
    Q_INVOKABLE QString notAvailableText(bool online) const { return screendata::notAvailableText(online); }

Q_SIGNALS:
    void changed();
    // The data shown changed: the controller applies data().
    void dataChanged();

private:
    QCoro::Task<> run();
    void show(const QJsonObject &data, const QByteArray &text);

    QPointer<ScreenData> m_loader;
    Source m_source;
    bool m_started = false;
    QPointer<AbortSignal> m_signal;
    std::function<QCoro::Task<>()> m_retryAction;
    QJsonObject m_data;
    QByteArray m_text;
    QString m_state = QStringLiteral("loading");
    QString m_error;
    int m_errorStatus = 0;
    bool m_busy = false;
    bool m_retrying = false;
};

} // namespace wendox
