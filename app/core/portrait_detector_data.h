#pragma once
// Where the portrait detector's cascade files lie and whether they are there.
// "Remove background" and "Blur faces" are offered only when they are
// (isToolAvailable); without them the portrait service reports the detector
// unavailable and finds no faces.
#include <QString>
#include <QStringList>

namespace orvel {

// The folder Debian's opencv-data installs the cascades in.
QString defaultPortraitDataFolder();

// The cascade files the detector loads, relative to the data folder: the
// frontal face, the eyes and the smile.
QStringList portraitCascadeFiles();

// Whether folder holds every cascade file, readable and not empty.
bool hasPortraitDetectorData(const QString& folder);

} // namespace orvel
