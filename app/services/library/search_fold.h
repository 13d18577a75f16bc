#pragma once
// The search form of a text, shared by the documents list and its entries.
#include <QString>

namespace orvel {

// Lower case with the accents of Latin letters folded to their base letter
// (ß and others stay).
QString foldForSearch(const QString& text);

} // namespace orvel
