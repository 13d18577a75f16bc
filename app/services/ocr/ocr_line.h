#pragma once
// One recognised line: its text as the recogniser gave it (not trimmed) and
// its box in pixels of the picture that was read, from the top-left corner,
// y downwards, with what its words showed of their script.
#include "services/ocr/script_evidence.h"

#include <QList>
#include <QString>

#include <utility>

namespace orvel {

struct OcrLine {
    // Not an aggregate, so that lines written as {text, left, top, width,
    // height} need not spell out the script.
    OcrLine(QString text = {}, double left = 0, double top = 0, double width = 0, double height = 0,
            ScriptEvidence script = {})
        : text(std::move(text)), left(left), top(top), width(width), height(height), script(std::move(script))
    {
    }

    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    ScriptEvidence script;
};

// The whole text of a picture, and what its words showed of their script.
struct OcrText {
    QString text;
    ScriptEvidence script;
};

// Whether lines, taken together, look like a script the model does not read.
inline bool showsUnreadScript(const QList<OcrLine>& lines)
{
    ScriptEvidence all;
    for (const OcrLine& line : lines) {
        all += line.script;
    }
    return all.otherScript();
}

} // namespace orvel
