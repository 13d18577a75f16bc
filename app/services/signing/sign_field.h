#pragma once
// The boxes of a signing request and the place of one signature, as they
// travel to the backend and into signing templates. Positions are fractions
// of the page as displayed (after its rotation), from the top left corner,
// y growing downwards.
#include "services/markup/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvel {

enum class SignFieldKind { signature, initials, date, name, text, checkbox };
QString toString(SignFieldKind kind);
// Unknown or missing names read as signature.
SignFieldKind signFieldKindFromString(const QString& name);

// Trimmed, at most 60 UTF-16 units (never ending on half a surrogate pair),
// trimmed again; none when nothing is left.
std::optional<QString> cleanLabel(const std::optional<QString>& text);

struct SignField {
    int recipient = 0; // index of the person in the request's list
    SignFieldKind kind = SignFieldKind::signature;
    int page = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::optional<QString> id; // the backend's; read, never written
    bool required = true;
    std::optional<QString> label;

    // "recipient", "kind", "page", "x", "y", "w", "h", then for text and
    // checkbox boxes "required" and "label" (when there is one).
    OrderedJson toJson() const;
    // None unless "page", "x", "y", "w" and "h" are numbers.
    static std::optional<SignField> fromJson(const QJsonObject& json);
};

struct SignaturePlace {
    int page = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    // "page", "x", "y", "w", "h" in this order, the numbers as doubles.
    OrderedJson toJson() const;
};

} // namespace orvel
