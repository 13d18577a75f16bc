#pragma once
// One displayed line of parts that code joins ("PDF · 660 KB · 3 days ago"),
// kept in order in every language.
#include <QList>
#include <QString>
#include <QStringList>

namespace orvel::l10n {

// A part of a joined line: catalogue words, or a value from outside the
// catalogue (a name, a path, a size, a date, a count).
struct LinePart {
    QString text;
    bool catalogue = false;

    LinePart(const QString& value) : text(value) {} // NOLINT: a value reads as an outside part
    LinePart(const char16_t* value) : text(QString::fromUtf16(value)) {} // NOLINT
};

// Catalogue words as a part of a joined line.
LinePart words(const QString& text);

// The parts joined by separator. In a right-to-left locale each part is
// isolated and the line opens with a RIGHT-TO-LEFT MARK: a value keeps its
// own order ("660 KB", not "KB 660"), catalogue words keep the language's
// ("PDFها", not "ها PDF"), and the first part stands on the right, also in a
// label that takes its direction from its first strong letter. Elsewhere a
// plain join.
QString joinIsolated(const QString& localeCode, const QList<LinePart>& parts, const QString& separator);

} // namespace orvel::l10n
