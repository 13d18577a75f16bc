#pragma once
// One displayed line of parts that code joins ("PDF · 660 KB · 3 days ago"),
// kept in order in every language.
#include <QString>
#include <QStringList>

namespace orvel::l10n {

// The parts joined by separator. In a right-to-left locale each part is
// isolated (see isolate()) and the line opens with a RIGHT-TO-LEFT MARK:
// every part keeps its own order ("660 KB", not "KB 660") and the first part
// stands on the right, also in a label that takes its direction from its
// first strong letter. Elsewhere a plain join.
QString joinIsolated(const QString& localeCode, const QStringList& parts, const QString& separator);

} // namespace orvel::l10n
