#pragma once
// The error of every recognition operation on a machine where the recogniser
// cannot load (its language data is missing or unreadable). Not an
// AppException: describeError shows the generic text for it.
#include "core/orvel_error.h"

namespace orvel {

class TextRecognitionUnavailable : public OrvelError {
public:
    QString message() const override { return QStringLiteral("Text recognition is not available on desktop."); }

    void raise() const override { throw *this; }
    TextRecognitionUnavailable* clone() const override { return new TextRecognitionUnavailable(*this); }
};

} // namespace orvel
