#pragma once
// The failure view of the office viewers and the parsed-document screen:
// "Can’t open this file", the message for the error (password protected,
// damaged, too large to preview, the cause's own message, or the generic
// one), "Try again" (runs onRetry; not for a file too large to preview) and
// "Open in another app", in the language on screen: a change
// of language lays it out again in the new one.
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace orvel {

class AppLocalizations;

class OfficeError : public QWidget {
    Q_OBJECT
public:
    OfficeError(std::exception_ptr error, QString file, std::function<void()> onRetry, QWidget* parent = nullptr);

    const QString& message() const { return _message; }
    static QString messageFor(std::exception_ptr error, const AppLocalizations& l10n);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();

    std::exception_ptr _error;
    QString _file;
    std::function<void()> _onRetry;
    QWidget* _content = nullptr;
    QString _message;
};

} // namespace orvel
