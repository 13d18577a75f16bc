#pragma once
// The band over a screen where a person signs (the inbox signing screen and
// the in-person hand-over): the instrument header with its title, subtitle
// and close, centred in a column of width. Close leaves through the route's
// leave question, and only while that route is on top. Main thread only.
#include <QString>
#include <QWidget>

namespace orvel {

// name: the header's object name and, with "Close", its close button's.
QWidget* signingHeaderBand(QWidget* screen, const QString& title, const QString& subtitle, const QString& name,
                           int width);

} // namespace orvel
