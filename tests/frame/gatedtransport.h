#pragma once

#include "faketransport.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace wendox::test {

// A transport whose answers the test gives, in any order: each request waits
// until answer() is called for it, so late and out-of-order answers can be staged.
class GatedTransport : public FakeTransport {
public:
    struct Pending {
        QString url;
        QString method;
        QByteArray body;
        Headers headers;
        std::optional<std::pair<int, QByteArray>> answer;
        bool unreachable = false;
    };
    QList<std::shared_ptr<Pending>> requests;

    // Requests still waiting end as unreachable, so no coroutine is left
    // suspended (and leaked) when a test is over.
    void failAll()
    {
        for (const auto &pending : std::as_const(requests))
            if (!pending->answer)
                pending->unreachable = true;
    }

    QString serviceBaseUrl() const override { return QStringLiteral("https://svc.test"); }

    // The newest request whose URL contains `part`.
    std::shared_ptr<Pending> find(const QString &part) const
    {
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if ((*it)->url.contains(part))
                return *it;
        return nullptr;
    }
    static void answer(const std::shared_ptr<Pending> &pending, int status, const QByteArray &body)
    {
        pending->answer = std::make_pair(status, body);
    }

    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        auto pending = std::make_shared<Pending>();
        pending->url = request.url;
        pending->method = request.method;
        pending->body = request.body.value_or(QByteArray());
        pending->headers = request.headers;
        requests.append(pending);
        while (!pending->answer && !pending->unreachable) {
            if (request.signal && request.signal->isAborted())
                co_return Result<ServiceResponse>::failure(AbortSignal::cancelledMessage());
            QTimer timer;
            timer.start(5);
            co_await timer;
        }
        if (pending->unreachable)
            co_return Result<ServiceResponse>::failure(QStringLiteral("Connection refused"));
        ServiceResponse response;
        response.status = pending->answer->first;
        response.body = std::make_shared<OneChunkBody>(pending->answer->second);
        co_return response;
    }
};

} // namespace wendox::test
