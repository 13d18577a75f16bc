#pragma once
// TextViewerScreen: a plain text, Markdown, JSON, CSV or TSV file, loaded in
// a background worker through the loader it is given. A line document shows
// its display lines in a selectable, lazily laid out column (monospaced for
// JSON, CSV, TSV and text files other than ".txt", else proportional and at
// most 860 wide) with an in-file search; a delimited one shows a table with
// its first row as a pinned bold header. A cut file gets a notice; a failed
// load offers a retry and "Open in another app". Every load raises the load
// generation, so a late result of an older load is dropped. Main thread.
#include "core/document_type.h"
#include "screens/viewers/find_hits.h"
#include "services/office/text_document.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedLayout;
class QTableView;
class QVariantAnimation;
class QVBoxLayout;

namespace orvel {

class ViewerSearchBar;
class ViewerTitleBar;

class TextViewerScreen : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<TextDocument>(QString path)>;
    enum class ViewState { loading, shown, failed };
    struct Match {
        int line = 0;
        int start = 0;
        int end = 0;
        friend bool operator==(const Match&, const Match&) = default;
    };

    TextViewerScreen(QString file, Loader loader, QWidget* parent = nullptr);
    ~TextViewerScreen() override;

    const QString& file() const { return _file; }
    ViewState viewState() const;
    const std::optional<TextDocument>& document() const { return _document; }
    quint64 loadGeneration() const { return _generation; }

    ViewerTitleBar* titleBar() const { return _titleBar; }
    ViewerSearchBar* searchBar() const { return _searchBar; }
    bool searchOpen() const { return _searchOpen; }
    // The search button of the title bar, or none.
    QWidget* searchButton() const { return _searchButton; }
    QPlainTextEdit* linesView() const { return _lines; }
    QTableView* tableView() const { return _table; }
    // What the table's header shows for a column (cut to fit), or empty.
    QString tableHeaderText(int column) const;
    // The shown notice's text, or empty.
    QString noticeText() const;
    // The centred message's text (error or empty file), or empty.
    QString messageText() const;
    // The slot under the content that the edit bar fills.
    QWidget* editBarSlot() const { return _editSlot; }

    const QList<Match>& hits() const { return _hits; }
    int currentHit() const { return _current; }
    // The first display line in view.
    int firstVisibleLine() const;
    // The height of one screen line of the lines view.
    double lineHeight() const;
    // The line a reveal is bringing into view, while it runs.
    std::optional<int> revealTarget() const { return _revealTarget; }
    // True while a reveal's scroll is being animated.
    bool revealing() const;

    void retry();
    void openSearch();
    void closeSearch();
    void search(const QString& query);
    void step(int delta);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<void> loadOn(QPointer<TextViewerScreen> self, Loader loader, quint64 generation,
                                    QString path);
    void load();
    void refresh();
    std::optional<QString> cutNotice() const;
    void rebuildTitle();
    void rebuildBody();
    QWidget* buildLines(const TextDocument& document);
    QWidget* buildTable(const TextDocument& document);
    void paintHits();
    void reveal(int line);
    void revealAttempt(quint64 token, int attempt);

    QString _file;
    DocumentType _type;
    Loader _loader;
    std::optional<TextDocument> _document;
    std::exception_ptr _error;
    quint64 _generation = 0;
    bool _started = false;
    bool _searchOpen = false;
    QList<Match> _hits;
    int _current = 0;
    std::optional<int> _revealTarget;
    quint64 _revealToken = 0;
    QPointer<QVariantAnimation> _revealMotion;

    QStackedLayout* _top = nullptr;
    ViewerTitleBar* _titleBar = nullptr;
    ViewerSearchBar* _searchBar = nullptr;
    QWidget* _searchButton = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _body = nullptr;
    QPlainTextEdit* _lines = nullptr;
    QTableView* _table = nullptr;
    QWidget* _editSlot = nullptr;
};

} // namespace orvel
