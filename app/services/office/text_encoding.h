#pragma once
// The line-ending choice and the legacy encoding that the text, Markdown and
// CSV editors write with, so a file keeps its own shape when it is saved.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace orvel {

// CR LF when the text has at least one CR LF and at least as many as lone LFs
// and lone CRs; else CR when lone CRs outnumber lone LFs; else LF (also for a
// text without line breaks).
QString detectEol(QStringView text);

// Latin-1, one byte per character. A character above U+00FF is refused with
// AppException editErrLegacySave (in the language on screen).
QByteArray encodeLegacyText(QStringView text);

} // namespace orvel
