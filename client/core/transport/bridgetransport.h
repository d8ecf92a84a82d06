#pragma once

#include "transport.h"

#include <QPointer>

namespace wendox {

class Bridge;

// The desktop transport: every request goes through the shell's `http`
// commands (its cookie store holds the session), files through `dialog|save`,
// `fs|write_file` and, for files written in parts, `fs|create`, `fs|write` and
// `resources|close`. One per window: commands are sent as that window.
class BridgeTransport : public Transport {
public:
    BridgeTransport(Bridge &bridge, QString windowLabel, QString serviceBaseUrl);

    Platform platform() const override { return Platform::Desktop; }
    QString serviceBaseUrl() const override { return m_serviceBaseUrl; }

    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override;
    QCoro::Task<Result<QString>> chooseSavePath(QString defaultPath, QList<FileFilter> filters) override;
    QCoro::Task<Result<void>> writeFile(QString path, QByteArray bytes) override;
    QCoro::Task<Result<std::shared_ptr<FileWriter>>> replaceFile(QString path) override;
    // `http|clear_cookies` for the service's address.
    QCoro::Task<Result<void>> forgetSession() override;

private:
    QPointer<Bridge> m_bridge;
    QString m_window;
    QString m_serviceBaseUrl;
};

} // namespace wendox
