#pragma once

#include "transport.h"

namespace wendox::test {

// A whole response body handed out as one chunk.
class OneChunkBody : public ResponseBody {
public:
    explicit OneChunkBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {}
    QCoro::Task<Result<std::optional<QByteArray>>> read() override
    {
        std::optional<QByteArray> chunk;
        if (!m_done)
            chunk = m_bytes;
        m_done = true;
        co_return chunk;
    }
    void cancel() override { m_done = true; }

private:
    QByteArray m_bytes;
    bool m_done = false;
};

// A file writer that keeps nothing.
class NullFileWriter : public FileWriter {
public:
    QCoro::Task<Result<void>> write(QByteArray) override { co_return Result<void>(); }
    QCoro::Task<Result<void>> commit() override { co_return Result<void>(); }
    void discard() override {}
};

// What a test's own transport does not need: a desktop platform and file
// operations that succeed without touching anything.
class FakeTransport : public Transport {
public:
    Platform platform() const override { return Platform::Desktop; }
    QCoro::Task<Result<QString>> chooseSavePath(QString, QList<FileFilter>) override { co_return QString(); }
    QCoro::Task<Result<void>> writeFile(QString, QByteArray) override { co_return Result<void>(); }
    QCoro::Task<Result<std::shared_ptr<FileWriter>>> replaceFile(QString) override
    {
        co_return std::shared_ptr<FileWriter>(std::make_shared<NullFileWriter>());
    }
    QCoro::Task<Result<void>> forgetSession() override { co_return Result<void>(); }
};

} // namespace wendox::test
