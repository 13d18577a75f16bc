#pragma once
// The application's own error types.
//
// Every error Orvel raises derives from OrvelError, which carries a
// user-readable message. OrvelError is a QException so that an error thrown
// in a QtConcurrent worker reaches the awaiting coroutine with its own type;
// every concrete subclass therefore overrides raise() and clone(). The PDF
// bridge (sheaf) cannot depend on the application library, so its errors
// derive from std::exception on their own and describeError recognises them
// by type.
//
// AppException is the error a service raises when the user should read why an
// operation could not be done. It either carries a ready text (taken from the
// catalogue where it is raised) or an AppErrorCode, whose text is looked up in
// the catalogue of the language on screen each time the message is read, so a
// coded exception raised in a background worker is shown in the language on
// screen. Exceptions are immutable values and safe to copy across threads.
#include "core/file_system_error.h"
#include "core/orvel_error.h"

#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

// The coded failures. Their names are stored (job records, telemetry), so
// they are part of stored formats; the order is the declaration order.
enum class AppErrorCode {
    imageGone,
    imageFormat,
    imageUnreadable,
    needTwoImages,
    signatureEmpty,
    renderPage,
    saveFormat,
    imageTooManyPixels,
    // The preference file would pass the size it is read back at.
    preferencesFull,
    // A list of the user's own items is at its cap; the new item is refused.
    templatesFull,
    signaturesFull,
    sharedRecordsFull,
};

inline constexpr int appErrorCodeCount = 12;

QString toString(AppErrorCode code);
std::optional<AppErrorCode> appErrorCodeFromString(const QString& name);

// The message of a coded failure in the given catalogue; only saveFormat
// reads detail (the output format's name without its dot; none reads as "").
QString appErrorCodeMessage(AppErrorCode code, const std::optional<QString>& detail,
                            const AppLocalizations& l10n);

class AppException : public OrvelError {
public:
    // A failure with a ready text; unexpected marks a fault of the system
    // itself rather than of the user's input.
    explicit AppException(QString text, bool unexpected = false);

    // A coded failure: empty text, never unexpected.
    explicit AppException(AppErrorCode code, std::optional<QString> detail = std::nullopt);

    // The shared exception of a code without detail.
    static const AppException& of(AppErrorCode code);

    const QString& text() const { return _text; }
    bool unexpected() const { return _unexpected; }
    std::optional<AppErrorCode> code() const { return _code; }
    const std::optional<QString>& detail() const { return _detail; }

    // The text, or for a coded failure its message in currentL10n().
    QString message() const override;
    QString toString() const { return message(); }

    void raise() const override { throw *this; }
    AppException* clone() const override { return new AppException(*this); }

private:
    QString _text;
    bool _unexpected = false;
    std::optional<AppErrorCode> _code;
    std::optional<QString> _detail;
};

// The failure of a backend request of the account session. The message is
// shown unchanged; status and code are for the account code's own checks.
class AuthFailure : public OrvelError {
public:
    explicit AuthFailure(QString message, int status = 0, QString code = {});

    QString message() const override { return _message; }
    int status() const { return _status; }
    const QString& code() const { return _code; }

    void raise() const override { throw *this; }
    AuthFailure* clone() const override { return new AuthFailure(*this); }

private:
    QString _message;
    int _status = 0;
    QString _code;
};

} // namespace orvel
