#pragma once
// The bridge's own errors. PdfCancelled is a cancellation, never a failure to
// show; PdfEngineError carries the engine's text. Errors that are not about
// the engine's answer (a state error after dispose, a malformed answer) have
// their own types so callers can tell them apart.
#include <QString>

#include <stdexcept>

namespace sheaf {

class PdfError : public std::runtime_error {
public:
    explicit PdfError(const QString& message);
    QString message() const { return _message; }
    // "<type name>: <message>", e.g. "PdfEngineError: Engine error".
    virtual QString toString() const;

protected:
    virtual QString typeName() const { return QStringLiteral("PdfError"); }

private:
    QString _message;
};

class PdfEngineError : public PdfError {
public:
    explicit PdfEngineError(const QString& message);

protected:
    QString typeName() const override { return QStringLiteral("PdfEngineError"); }
};

class PdfCancelled : public PdfError {
public:
    PdfCancelled();
    // The one shared instance, for code that hands out exception pointers.
    static const PdfCancelled& instance();

protected:
    QString typeName() const override { return QStringLiteral("PdfCancelled"); }
};

// An answer of the engine that does not have the expected shape: truncated
// bytes, invalid UTF-8, a missing required key, a value of the wrong kind.
class WireFormatError : public std::runtime_error {
public:
    explicit WireFormatError(const QString& message);
};

// Use of an object after its dispose, or of a disposed router.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message);
};

} // namespace sheaf
