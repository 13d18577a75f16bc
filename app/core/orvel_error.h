#pragma once
// The base of every error Orvel raises: a QException (so a worker's error
// reaches the awaiting coroutine with its own type) with a readable message.
#include <QByteArray>
#include <QException>
#include <QString>

#include <mutex>

namespace orvel {

class OrvelError : public QException {
public:
    OrvelError() = default;
    OrvelError(const OrvelError& other);
    OrvelError& operator=(const OrvelError& other);
    ~OrvelError() override = default;

    // The text to show for this error; never fails.
    virtual QString message() const = 0;

    // UTF-8 of message(), as it was on the first call.
    const char* what() const noexcept override;

    // Rethrow and copy with the dynamic type kept (QtConcurrent uses both).
    void raise() const override = 0;
    OrvelError* clone() const override = 0;

private:
    mutable std::once_flag _whatOnce;
    mutable QByteArray _what;
};

} // namespace orvel
