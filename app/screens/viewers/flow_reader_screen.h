#pragma once
// FlowReaderScreen shows an ODT or RTF file and SlideDeckScreen an ODP
// file, each parsed in a background worker by the loader it is given (the
// parsed-document screen does the waiting). FlowReader is the reading
// column (at most 820 wide, selectable across blocks) with an in-document
// search; SlideDeckView a column of one card per slide (at most 720 wide).
// Main thread only.
#include "screens/viewers/find_hits.h"
#include "screens/viewers/flow_blocks.h"
#include "screens/viewers/flow_column_view.h"
#include "screens/viewers/parsed_document_screen.h"
#include "screens/viewers/viewer_frame.h"
#include "services/office/flow_document.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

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

class FlowReader : public ViewerFrame {
    Q_OBJECT
public:
    struct Hit {
        int block = 0;
        int index = 0; // among the block's hits
        int start = 0;
        int end = 0;
    };

    FlowReader(QString file, FlowDocument document, QWidget* parent = nullptr);

    QWidget* searchButton() const { return _searchButton; }
    FlowColumnView* textView() const { return _text; }
    const QList<Hit>& hits() const { return _hits; }
    QString emptyText() const;
    // The top of a block in the view's viewport coordinates.
    int blockTop(int block) const;

protected:
    int findAll(const QString& query) override;
    void paintHits() override;
    void revealHit(int index) override;

private:
    void fillText();

    QString _file;
    FlowDocument _document;
    QList<FlowBlockPlace> _places;
    QList<Hit> _hits;
    QWidget* _searchButton = nullptr;
    FlowColumnView* _text = nullptr;
};

class SlideDeckView : public ViewerFrame {
    Q_OBJECT
public:
    SlideDeckView(QString file, SlideDeck deck, QWidget* parent = nullptr);

    FlowColumnView* textView() const { return _text; }
    // "3 / 12" for each card, in order.
    const QStringList& cardNumbers() const { return _numbers; }
    QString emptyText() const;

private:
    void fillCards();

    SlideDeck _deck;
    FlowColumnView* _text = nullptr;
    QStringList _numbers;
};

} // namespace orvel
