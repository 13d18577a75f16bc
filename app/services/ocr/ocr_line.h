#pragma once
// One recognised line: its text as the recogniser gave it (not trimmed) and
// its box in pixels of the picture that was read, from the top-left corner,
// y downwards.
#include <QList>
#include <QString>

namespace orvel {

struct OcrLine {
    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

} // namespace orvel
