#pragma once
// ViewerFrame: the frame a document view stands in, on the theme's
// background. A column of the title bar (for a view that searches, the
// search bar takes its place while a search is open), the body the view
// sets, and, for a view of a type the edit bar serves, the slot under it
// that the edit bar fills. The frame runs the
// search: the view finds, paints and reveals its own hits. Main thread only.
#include <QString>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace orvel {

class ViewerSearchBar;
class ViewerTitleBar;

class ViewerFrame : public QWidget {
    Q_OBJECT
public:
    enum class Search { none, bar };
    enum class EditBar { shown, none };

    ViewerFrame(const QString& file, Search search, QWidget* parent = nullptr, EditBar editBar = EditBar::shown);

    ViewerTitleBar* titleBar() const { return _bar; }
    // Null for a view without a search.
    ViewerSearchBar* searchBar() const { return _searchBar; }
    bool searchOpen() const { return _searchOpen; }
    // The slot under the body that the edit bar fills; null without an edit bar.
    QWidget* editBarSlot() const { return _editSlot; }
    // The body's cut notice text, or empty.
    QString noticeText() const;

    // The search bar in the title bar's place, its field focused.
    void openSearch();
    // The title bar again, the search bar cleared and no hits.
    void closeSearch();
    // Finds query's hits and reveals the first of them.
    void search(const QString& query);
    // Moves delta hits on, round the ends, and reveals that hit.
    void step(int delta);
    int currentHit() const { return _current; }

protected:
    // Places body between the bar and the edit slot; once.
    void setBody(QWidget* body);
    QWidget* body() const { return _body; }
    // The text of the body's label named name, or empty.
    QString bodyLabelText(const QString& name) const;
    // Shows the search bar or the title bar as searchOpen() says.
    void showTop();
    // The view's hits of query take the place of its old ones (none for an
    // empty query); how many there are.
    virtual int findAll(const QString& query);
    // Marks the hits, currentHit() apart.
    virtual void paintHits() {}
    // Brings hit index into view.
    virtual void revealHit(int index);
    // Stops what a search left running in the view (a reveal under way).
    virtual void searchClosed() {}

    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _column = nullptr;
    QStackedLayout* _top = nullptr;
    ViewerTitleBar* _bar = nullptr;
    ViewerSearchBar* _searchBar = nullptr;
    QWidget* _body = nullptr;
    QWidget* _editSlot = nullptr;
    bool _searchOpen = false;
    int _current = 0;
    int _hitCount = 0;
};

} // namespace orvel
