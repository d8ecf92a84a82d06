/*
 * Drives one screen's load through a ScreenData loader. start() stores the loader and source, then
 * run() asks the loader for a Load, shows its cached copy at once, and applies the fresh
 * NativeData as data, a redirect or an error state. Each run owns a new AbortSignal kept in
 * m_signal. A newer run, stop() or the destructor aborts the previous signal, and a result is
 * applied only while its signal is still current and not aborted. reload() and retry() re-run the
 * stored source.
 */
#include "screenload.h"

#include "errorhook.h"

namespace wendox {

ScreenLoad::ScreenLoad(QObject *parent)
    : QObject(parent)
{}

ScreenLoad::~ScreenLoad()
{
    // Aborting lets the loader drop its work; a run still waiting then finds its guard or signal
    // gone and applies nothing.
    if (m_signal)
        m_signal->abort();
}

QCoro::Task<> ScreenLoad::start(ScreenData *loader, Source source)
{
    // The old loader is disconnected so its reloadRequested no longer reloads this object; a null
    // loader leaves no connection.
    if (loader != m_loader) {
        if (m_loader)
            disconnect(m_loader, nullptr, this, nullptr);
        m_loader = loader;
        if (loader)
            connect(loader, &ScreenData::reloadRequested, this, &ScreenLoad::reload);
    }
    // Another record's data is never shown while this one loads.
    if (source.key != m_source.key) {
        m_data = {};
        m_text = {};
        m_error.clear();
        m_errorStatus = 0;
        m_state = QStringLiteral("loading");
    }
    m_source = std::move(source);
    m_started = true;
    // run() aborts any load still running, so a second start() supersedes the first.
    auto running = run();
    co_await std::move(running);
}

void ScreenLoad::stop()
{
    // With m_started false, reload() does nothing until start() runs again.
    m_started = false;
    if (m_signal) {
        m_signal->abort();
        m_signal->deleteLater();
        m_signal = nullptr;
    }
    m_busy = false;
}

void ScreenLoad::reload()
{
    if (m_started)
        run();
}

QCoro::Task<> ScreenLoad::run()
{
    QPointer<ScreenLoad> guard(this);
    // The older run's signal is aborted here, so its result fails the check after its await.
    if (m_signal) {
        m_signal->abort();
        m_signal->deleteLater();
    }
    // Without a loader the run ends here, leaving busy and state as they were.
    if (!m_loader)
        co_return;
    m_signal = new AbortSignal(this);
    QPointer<AbortSignal> signal = m_signal;
    ScreenData::Load load = m_loader->loadScreenData(m_source.key, m_source.fetcher, m_source.emptyShape,
                                                     m_source.mirror, signal);
    m_busy = true;
    // With a cached copy the state turns "ready" (or "notAvailable") while busy stays true until
    // the fresh result lands.
    if (load.cached)
        show(*load.cached, load.cachedText);
    else
        Q_EMIT changed();
    const NativeData result = co_await std::move(load.fresh);
    // The result is dropped if this object is gone, the signal was deleted, a newer run or stop()
    // replaced m_signal, or it was aborted.
    if (!guard || !signal || signal != m_signal || signal->isAborted())
        co_return;
    m_busy = false;
    m_signal = nullptr;
    signal->deleteLater();
    switch (result.kind) {
    case NativeData::Kind::Data:
        show(result.data, result.text);
        co_return;
    case NativeData::Kind::Redirect:
        // What is shown stays while the session is checked.
        Q_EMIT changed();
        if (m_loader)
            m_loader->followRedirect(result.location);
        co_return;
    case NativeData::Kind::HttpError:
    case NativeData::Kind::Failure:
        break;
    }
    // A 503 shows the not-available panel rather than an error, and nothing is reported.
    if (result.kind == NativeData::Kind::HttpError && result.status == 503) {
        m_error.clear();
        m_errorStatus = 0;
        m_state = QStringLiteral("notAvailable");
    } else {
        // The screen shows it; the service's own faults are reported as well.
        if (result.kind == NativeData::Kind::HttpError && result.status >= 500)
            reportClientError({result.status, result.message, {}, {}, m_source.key});
        // A Failure keeps errorStatus 0. An HttpError 500 sets 500, is reported, and shows its
        // message or, if that is empty, fallbackError.
        m_errorStatus = result.kind == NativeData::Kind::HttpError ? result.status : 0;
        m_error = result.message.isEmpty() ? m_source.fallbackError : result.message;
        m_state = QStringLiteral("error");
    }
    Q_EMIT changed();
}

void ScreenLoad::show(const QJsonObject &data, const QByteArray &text)
{
    m_data = data;
    m_text = text;
    m_error.clear();
    m_errorStatus = 0;
    // offline() reads "_offline" from the data just stored, so a copy tagged "unavailable" shows
    // the panel instead of rows.
    m_state = offline() == u"unavailable" ? QStringLiteral("notAvailable") : QStringLiteral("ready");
    Q_EMIT dataChanged();
    Q_EMIT changed();
}

void ScreenLoad::retry()
{
    runRetry();
}

QCoro::Task<> ScreenLoad::runRetry()
{
    if (m_retrying)
        co_return;
    QPointer<ScreenLoad> guard(this);
    m_retrying = true;
    Q_EMIT changed();
    if (m_retryAction) {
        auto action = m_retryAction();
        co_await std::move(action);
    } else {
        auto running = run();
        co_await std::move(running);
    }
    // The object may be gone after the await, so m_retrying is touched only while the guard holds.
    if (!guard)
        co_return;
    m_retrying = false;
    Q_EMIT changed();
}

QString ScreenLoad::cachedLine(double cachedAtMs, double nowMs) const
{
    // A negative time means unknown: -1 passes nullopt, while 1700000000000.0 becomes the qint64
    // 1700000000000.
    return screendata::cachedLine(cachedAtMs >= 0 ? std::optional<qint64>(qint64(cachedAtMs)) : std::nullopt,
                                  qint64(nowMs));
}

} // namespace wendox
