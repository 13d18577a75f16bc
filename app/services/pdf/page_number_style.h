#pragma once
// The formats of page numbers.
#include <QString>

namespace orvel {

enum class PageNumberStyle { plain, pageOf, dashed };

// The label of page n of m with prefix; the words stay English in every language.
QString pageNumberLabel(PageNumberStyle style, const QString& prefix, int n, int m);

} // namespace orvel
