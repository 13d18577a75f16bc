#pragma once
// The message line of an account page: 16 of space, then the message in the
// body style (line height 1.5), in the error colour for an error. A live
// region.
#include <QWidget>

namespace orvel {

class StatusLine : public QWidget {
    Q_OBJECT
public:
    StatusLine(const QString& message, bool isError, QWidget* parent = nullptr);
    QString message() const { return _message; }
    bool isError() const { return _isError; }

private:
    QString _message;
    bool _isError;
};

} // namespace orvel
