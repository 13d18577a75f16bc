#pragma once
// Small pieces the library screens (the files screen, the documents browser
// and the detail pane) build alike.
#include <QWidget>

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

// A push button named name (for tests and styles) in the kit's kind (none:
// the default look), with the pointing hand; a click runs onTap.
QPushButton* libraryButton(const QString& label, const char* name, const char* kind, std::function<void()> onTap);

// Empties a column whose widgets may be handling the event being delivered:
// they are hidden now and deleted at the end of the turn.
void clearLibrarySlot(QVBoxLayout* slot);

// A list's new body and its column of rows.
struct LibraryScrollBody {
    QWidget* body;
    QVBoxLayout* rows;
};

// Hides the body scroll shows (deleted at the end of the turn: it may hold the
// control being used) and makes a new empty one named name, its column with
// room below; the caller fills it and shows it with showScrollBody.
LibraryScrollBody freshScrollBody(QScrollArea* scroll, const QString& name);
void showScrollBody(QScrollArea* scroll, QWidget* body);

// The scroll area of a list whose rows are built in pages, named name: it
// asks owner for more (nearEnd) as it is scrolled to within 400 pixels of
// its end.
QScrollArea* pagedScrollArea(const QString& name, QObject* owner, std::function<void()> nearEnd);

// A column inset by margin on either side, added to column.
QVBoxLayout* insetSlot(QVBoxLayout* column, int margin);

// Shows a menu named name under anchor with one checkable entry per (value,
// label), current checked; gives the value chosen, none when it is dismissed.
std::optional<int> chooseFromMenu(
    QWidget* owner, QWidget* anchor, const QString& name, const QList<std::pair<int, QString>>& items, int current);

// The folder icon of a folder row or header, 18 pixels square.
class LibraryFolderGlyph : public QWidget {
public:
    LibraryFolderGlyph();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
