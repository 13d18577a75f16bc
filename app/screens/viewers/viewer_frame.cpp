/*
 * Lays a document view out as a column and drives its search. The search bar's signals arrive at
 * search(), step() and closeSearch(), which keep the current hit and the hit count and call the
 * virtual hooks a view overrides. search() and closeSearch() take a new count from findAll()
 * before hits are painted, while step() relies on the count they stored.
 */
#include "screens/viewers/viewer_frame.h"

#include "screens/editors/edit_action_bar.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_search_bar.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orvel {

ViewerFrame::ViewerFrame(const QString& file, Search search, QWidget* parent, EditBar editBar) : QWidget(parent)
{
    _column = kit::column(this, {}, 0);
    _bar = new ViewerTitleBar(QFileInfo(file).fileName());
    if (search == Search::bar) {
        // Both bars share one box of fixed height, so a switch between them leaves the body where
        // it is. Without a search, _top and _searchBar stay null, which the methods below test.
        auto* top = new QWidget;
        top->setFixedHeight(56);
        _top = new QStackedLayout(top);
        _searchBar = new ViewerSearchBar;
        _top->addWidget(_bar);
        _top->addWidget(_searchBar);
        _column->addWidget(top);
        connect(_searchBar, &ViewerSearchBar::queryChanged, this, &ViewerFrame::search);
        connect(_searchBar, &ViewerSearchBar::stepped, this, &ViewerFrame::step);
        connect(_searchBar, &ViewerSearchBar::closeRequested, this, &ViewerFrame::closeSearch);
    } else {
        _column->addWidget(_bar);
    }
    if (editBar == EditBar::shown) {
        _editSlot = makeEditSlot(file);
        _column->addWidget(_editSlot);
    }
}

void ViewerFrame::setBody(QWidget* body)
{
    _body = body;
    // Index 1 is right after the top bar; an edit slot already in the column moves down to index
    // 2.
    _column->insertWidget(1, body, 1);
}

QString ViewerFrame::noticeText() const
{
    auto* notice = _body ? _body->findChild<ViewerNotice*>() : nullptr;
    return notice ? notice->message() : QString();
}

QString ViewerFrame::bodyLabelText(const QString& name) const
{
    auto* label = _body ? _body->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
}

void ViewerFrame::openSearch()
{
    if (!_searchBar) {
        return;
    }
    _searchOpen = true;
    showTop();
    _searchBar->focusField();
}

void ViewerFrame::closeSearch()
{
    if (!_searchBar) {
        return;
    }
    // clear() sends no queryChanged, so search() does not run; the empty findAll() below drops the
    // hits instead. searchClosed() comes before it, so a reveal under way stops while its hits
    // still exist.
    _searchBar->clear();
    _searchOpen = false;
    _current = 0;
    searchClosed();
    _hitCount = findAll(QString());
    showTop();
    paintHits();
}

void ViewerFrame::search(const QString& query)
{
    _current = 0;
    _hitCount = findAll(query);
    if (_searchBar) {
        _searchBar->setHits(_current, _hitCount);
    }
    paintHits();
    if (_hitCount > 0) {
        revealHit(0);
    }
}

void ViewerFrame::step(int delta)
{
    // The bar changes _current through the reference and returns false without hits, so nothing is
    // painted or revealed then.
    if (_searchBar && _searchBar->step(_current, delta, _hitCount)) {
        paintHits();
        revealHit(_current);
    }
}

int ViewerFrame::findAll(const QString&)
{
    return 0;
}

void ViewerFrame::revealHit(int) {}

void ViewerFrame::showTop()
{
    if (_top) {
        _top->setCurrentWidget(_searchOpen ? static_cast<QWidget*>(_searchBar) : _bar);
    }
}

void ViewerFrame::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
