#pragma once
// The error of a markup JSON document that the reader refuses; the message
// names the first rule the document broke.
#include "core/app_exception.h"

namespace orvel {

class MarkupFormatError : public OrvelError {
public:
    explicit MarkupFormatError(QString message) : _message(std::move(message)) {}
    QString message() const override { return _message; }
    void raise() const override { throw *this; }
    MarkupFormatError* clone() const override { return new MarkupFormatError(*this); }

private:
    QString _message;
};

} // namespace orvel
