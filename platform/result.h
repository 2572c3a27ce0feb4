#ifndef PLATFORM_RESULT_H
#define PLATFORM_RESULT_H

#include <QString>

#include <utility>

// Why something failed, in words fit for a balloon or a stderr line.
struct Failure {
    explicit Failure(QString why)
        : why(std::move(why))
    {
    }
    QString why;
};

// How an operation that can fail ended: with its value, or with a Failure.
// Result<> carries no value. The one form every failure comes back in.
template<typename T = void> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
        , m_ok(true)
    {
    }
    Result(Failure failure)
        : m_problem(std::move(failure.why))
    {
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Only for a result that is ok.
    const T &value() const { return m_value; }
    // Empty for a result that is ok.
    const QString &problem() const { return m_problem; }

private:
    T m_value {};
    QString m_problem;
    bool m_ok = false;
};

template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : m_problem(std::move(failure.why))
        , m_ok(false)
    {
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &problem() const { return m_problem; }

private:
    QString m_problem;
    bool m_ok = true;
};

#endif
