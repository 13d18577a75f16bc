#pragma once
// Where a whole-file write is staged before it is renamed over its target: a
// hidden sibling of the target under a name no other write uses, created as a
// new file. A name fixed per target could be planted beforehand as a link
// that sends the write somewhere else; a new file never follows one.
#include <QString>

namespace orvel {

// "." + the target's name + "." + a token unique to this write + ".part", in
// the target's folder; the token is "<process>-<milliseconds>-<count>".
QString uniqueStagingPath(const QString& target);

// Whether a file name is one of this program's staging names: the form of
// uniqueStagingPath, or the PDF output frame's "." + name + "." +
// "<microseconds>-<count>" + ".part". A hidden ".part" file of any other
// form is someone else's and is never swept away.
bool isStagingName(const QString& fileName);

// Opens path for writing as a new file (mode less the umask), never through a
// link and never over an existing file; a file descriptor, or -1 with errno set.
int createStagingFile(const QString& path, int mode);

} // namespace orvel
