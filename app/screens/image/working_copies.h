#pragma once
// The working copies the portrait screens (Remove background, Blur faces)
// make of the chosen photo in the temporary folder: a screen keeps the one it
// shows and removes every other one once nothing can hand it over or read it.
// Main thread only.
#include <QString>
#include <QStringList>

namespace orvel {

// Removes file, a working copy made from photo: only a file of tempFolder,
// never the photo itself.
void removeWorkingCopy(const QString& file, const QString& tempFolder, const QString& photo);

// The working copies one opening made (a retry makes another); those the
// screen did not take go once nothing can hand them over any more: the
// photo was changed meanwhile, or the screen closed. The opening's job and
// what takes its result share it.
struct OpenedCopies {
    QString tempFolder;
    QString photo;
    QStringList made;
    QString taken;

    OpenedCopies(QString tempFolder, QString photo);
    OpenedCopies(const OpenedCopies&) = delete;
    OpenedCopies& operator=(const OpenedCopies&) = delete;
    ~OpenedCopies();
};

} // namespace orvel
