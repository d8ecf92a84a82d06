#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace wendox {

// A value, or the error text the user or the caller sees. Transport
// operations return it instead of throwing: a failure is an ordinary outcome.
template <typename T>
class Result {
public:
    // Holds nothing yet: not ok, no error text. For waiting code that fills it later.
    Result() = default;
    Result(T value)
        : m_value(std::move(value))
    {}

    static Result failure(QString error)
    {
        Result result;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }

    const QString &error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

template <>
class Result<void> {
public:
    Result() = default;

    static Result failure(QString error)
    {
        Result result;
        result.m_failed = true;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

} // namespace wendox
