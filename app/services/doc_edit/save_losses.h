#pragma once
// What a save in the file's own format would leave out of it, for the save
// sheet to name before the user saves. Empty when the writer patches the
// changes into the file as it stands and the whole file was read.
namespace orvel {

struct SaveLosses {
    bool pictures = false; // pictures, shapes and embedded objects
    bool headers = false;
    bool footers = false;
    bool fields = false;
    bool notes = false;      // footnotes, endnotes and comments
    bool bookmarks = false;
    bool formatting = false; // fonts, colours, lists, styles and page layout
    bool tail = false;       // what comes after the point where the reader stopped

    bool any() const { return pictures || headers || footers || fields || notes || bookmarks || formatting || tail; }
    friend bool operator==(const SaveLosses&, const SaveLosses&) = default;
};

} // namespace orvel
