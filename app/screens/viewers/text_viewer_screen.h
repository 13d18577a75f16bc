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
#include "screens/viewers/viewer_frame.h"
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
class QTableView;
class QVariantAnimation;
class QVBoxLayout;

namespace orvel {

class TextViewerScreen : public ViewerFrame {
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

    // The search button of the title bar, or none.
    QWidget* searchButton() const { return _searchButton; }
    QPlainTextEdit* linesView() const { return _lines; }
    QTableView* tableView() const { return _table; }
    // What the table's header shows for a column (cut to fit), or empty.
    QString tableHeaderText(int column) const;
    // The centred message's text (error or empty file), or empty.
    QString messageText() const;

    const QList<Match>& hits() const { return _hits; }
    // The first display line in view.
    int firstVisibleLine() const;
    // The height of one screen line of the lines view.
    double lineHeight() const;
    // The line a reveal is bringing into view, while it runs.
    std::optional<int> revealTarget() const { return _revealTarget; }
    // True while a reveal's scroll is being animated.
    bool revealing() const;

    void retry();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    int findAll(const QString& query) override;
    void paintHits() override;
    void revealHit(int index) override;
    void searchClosed() override;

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
    void revealAttempt(quint64 token, int attempt);

    QString _file;
    DocumentType _type;
    Loader _loader;
    std::optional<TextDocument> _document;
    std::exception_ptr _error;
    quint64 _generation = 0;
    bool _started = false;
    QList<Match> _hits;
    std::optional<int> _revealTarget;
    quint64 _revealToken = 0;
    QPointer<QVariantAnimation> _revealMotion;

    QWidget* _searchButton = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QPlainTextEdit* _lines = nullptr;
    QTableView* _table = nullptr;
};

} // namespace orvel
