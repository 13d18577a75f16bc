#pragma once
// The page of a screen where a person signs (the inbox signing screen and
// the in-person hand-over), built afresh on each language switch: the
// screen's column emptied, then the band of the instrument header with its
// title, subtitle and close, centred in a column of width. Close leaves
// through the route's leave question, and only while that route is on top.
// Main thread only.
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace orvel {

// Empties screen's column (made on the first call) and puts the header band
// on top; the caller adds the rest. name: the header's object name and, with
// "Close", its close button's.
QVBoxLayout* restartSigningPage(QWidget* screen, const QString& title, const QString& subtitle, const QString& name,
                                int width);

} // namespace orvel
