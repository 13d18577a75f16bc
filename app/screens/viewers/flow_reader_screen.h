#pragma once
// FlowReaderScreen shows an ODT or RTF file and SlideDeckScreen an ODP
// file, each parsed in a background worker by the loader it is given (the
// parsed-document screen does the waiting). FlowReader is the reading
// column (at most 820 wide, selectable across blocks) with an in-document
// search; SlideDeckView a column of one card per slide (at most 720 wide).
// Main thread only.
#include "screens/viewers/find_hits.h"
#include "screens/viewers/flow_blocks.h"
#include "screens/viewers/parsed_document_screen.h"
#include "services/office/flow_document.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;
class QTextEdit;

namespace orvel {

class ViewerSearchBar;
class ViewerTitleBar;

class FlowReaderScreen : public ParsedDocumentScreen {
    Q_OBJECT
public:
    using FlowLoader = std::function<QCoro::Task<FlowDocument>(QString path)>;
    FlowReaderScreen(QString file, FlowLoader loader, QWidget* parent = nullptr);
};

class SlideDeckScreen : public ParsedDocumentScreen {
    Q_OBJECT
public:
    using DeckLoader = std::function<QCoro::Task<SlideDeck>(QString path)>;
    SlideDeckScreen(QString file, DeckLoader loader, QWidget* parent = nullptr);
};

class FlowReader : public QWidget {
    Q_OBJECT
public:
    struct Hit {
        int block = 0;
        int index = 0; // among the block's hits
        int start = 0;
        int end = 0;
    };

    FlowReader(QString file, FlowDocument document, QWidget* parent = nullptr);

    ViewerTitleBar* titleBar() const { return _bar; }
    ViewerSearchBar* searchBar() const { return _searchBar; }
    QWidget* searchButton() const { return _searchButton; }
    QTextEdit* textView() const { return _text; }
    bool searchOpen() const { return _searchOpen; }
    const QList<Hit>& hits() const { return _hits; }
    int currentHit() const { return _current; }
    QString noticeText() const;
    QString emptyText() const;
    QWidget* editBarSlot() const { return _editSlot; }
    // The top of a block in the view's viewport coordinates.
    int blockTop(int block) const;

    void openSearch();
    void closeSearch();
    void search(const QString& query);
    void step(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillText();
    void paintHits();
    void reveal(int block);

    QString _file;
    FlowDocument _document;
    QList<FlowBlockPlace> _places;
    bool _searchOpen = false;
    QList<Hit> _hits;
    int _current = 0;
    QStackedLayout* _top = nullptr;
    ViewerTitleBar* _bar = nullptr;
    ViewerSearchBar* _searchBar = nullptr;
    QWidget* _searchButton = nullptr;
    QTextEdit* _text = nullptr;
    QWidget* _body = nullptr;
    QWidget* _editSlot = nullptr;
};

class SlideDeckView : public QWidget {
    Q_OBJECT
public:
    SlideDeckView(QString file, SlideDeck deck, QWidget* parent = nullptr);

    ViewerTitleBar* titleBar() const { return _bar; }
    QTextEdit* textView() const { return _text; }
    // "3 / 12" for each card, in order.
    const QStringList& cardNumbers() const { return _numbers; }
    QString noticeText() const;
    QString emptyText() const;
    QWidget* editBarSlot() const { return _editSlot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillCards();

    SlideDeck _deck;
    ViewerTitleBar* _bar = nullptr;
    QTextEdit* _text = nullptr;
    QWidget* _body = nullptr;
    QStringList _numbers;
    QWidget* _editSlot = nullptr;
};

} // namespace orvel
