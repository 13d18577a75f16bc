#pragma once
// The one rule that accepts a typed link value for its kind and turns it into
// the stored form: web addresses with their scheme, e-mail addresses without
// "mailto:", phone numbers as digits with an optional leading "+", page
// numbers (1-based) in decimal. Running it on its own result gives the same
// result.
#include "services/markup/markup_objects.h"

#include <QString>

#include <optional>

namespace orvel {

std::optional<QString> normaliseLinkValue(LinkKind kind, const QString& text, std::optional<int> pageCount = std::nullopt);

} // namespace orvel
