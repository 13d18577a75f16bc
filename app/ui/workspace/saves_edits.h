#pragma once
// A screen that edits a document and saves its edits itself: the text, sheet,
// annotate, Create and image editors implement it. While such a screen's
// page is on top of the workspace, the desktop's save key runs saveEdits
// (the editor's own save) instead of "Save a copy…", which would copy the
// unedited file and leave the edits unsaved. Main thread only.
#include <QWidget>

namespace orvel {

class Route;

class SavesEdits {
public:
    virtual ~SavesEdits() = default;
    // Saves as the editor's save button does (and does nothing when that
    // button would not: nothing to save yet, a save already running).
    virtual void saveEdits() = 0;
};

// The editor that route shows: its content or the first widget in it that
// saves its edits; none for every other screen.
SavesEdits* savesEditsOf(const Route* route);

} // namespace orvel
