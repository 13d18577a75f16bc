#pragma once
// PdfViewerScreen: a PDF as a column of page images under an app bar, with
// the page counter, the zoom of a tapped page, the details sheet and the
// file action menu. It opens from the desktop's openFile for any PDF, from
// the pdfViewer tool with or without a file (then it offers a file slot),
// and from the office viewer for a converted PDF, which brings its own
// title, app-bar actions and bottom bar.
//
// Pages are read through one PdfReader per open: opens may overlap, the
// open generation lets only the latest take effect and a reader that comes
// back too late is disposed at once, as is the screen's reader when it opens
// another file or closes. Renders (the column width at the device's pixel
// ratio, within 600..1800 pixels) are kept for the eight most recent
// (page, width) pairs. Services are found through the window once the
// screen is first shown. The open reads the first page's facts alone; the
// column lays out the other pages at its aspect until their facts, asked
// once the first render has come back, replace it in place. A column on
// screen at the open has page 1 drawn while the open checks the file
// (ReaderFirstPage). Main thread only.
#include "services/pdf/pdf_service.h"
#include "ui/library/file_actions.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QHBoxLayout;

namespace orvel {

class KitLabel;
class PdfPageList;
class PdfPageRenders;
class PdfReader;

struct PdfViewerOptions {
    // The PDF shown first.
    std::optional<QString> file;
    // The app bar's title instead of the file's name.
    std::optional<QString> title;
    // App-bar actions that replace the screen's own; the screen takes them over.
    std::optional<QList<QWidget*>> actions;
    // Shown at the bottom while a file is set; the screen takes it over.
    QWidget* bottomBar = nullptr;
};

class PdfViewerScreen : public QWidget {
    Q_OBJECT
public:
    enum class ViewState { empty, loading, pages, error };

    explicit PdfViewerScreen(PdfViewerOptions options = {}, QWidget* parent = nullptr);
    ~PdfViewerScreen() override;

    ViewState viewState() const;
    const std::optional<QString>& currentFile() const { return _file; }
    const std::optional<PdfInspection>& info() const { return _info; }
    std::exception_ptr error() const { return _error; }
    std::shared_ptr<PdfReader> reader() const { return _reader; }
    quint64 openGeneration() const { return _generation; }
    // Opens started whose reader has not come back yet, superseded ones too.
    int opensUnanswered() const { return _opensUnanswered; }
    int currentPage() const { return _currentPage; }
    PdfPageList* pageList() const { return _list; }
    PdfPageRenders* renders() const { return _renders; }
    QWidget* bottomBar() const { return _bottomBar; }
    // The app bar's title as shown and its action buttons.
    QString appBarTitle() const;
    QList<QWidget*> appBarActions() const { return _actionWidgets; }
    // The body of the error state, or none.
    QWidget* errorState() const { return _errorState; }

    // Shows file (any earlier open is dropped, its reader disposed).
    void open(QString file);
    // Asks for a PDF with the picker and opens it.
    void pick();
    // The zoom of a page, pushed as a page route.
    void zoomPage(int index);
    QCoro::Task<void> showDetails();
    QCoro::Task<void> showActions();
    // The entries of the file action menu: the file's own without open, then
    // sign and (once the facts are read) the details.
    QList<FileAction> menuActions();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<void> openOn(QPointer<PdfViewerScreen> self, PdfService* pdf, quint64 generation, QString file,
                                    std::optional<ReaderFirstPage> firstPage);
    static QCoro::Task<void> pickOn(QPointer<PdfViewerScreen> self);
    FileActionOptions menuOptions();
    void opened(std::shared_ptr<PdfReader> reader);
    static QCoro::Task<void> pageFactsOn(QPointer<PdfViewerScreen> self, std::shared_ptr<PdfReader> reader,
                                         quint64 generation);
    void pageFactsRead(PdfInspection info);
    void failed(std::exception_ptr error);
    void releaseReader();
    void refresh();
    void rebuildBar();
    void rebuildBody();
    void updateCounter();

    PdfViewerOptions _options;
    std::optional<QString> _file;
    std::shared_ptr<PdfReader> _reader;
    std::optional<PdfInspection> _info;
    std::exception_ptr _error;
    int _currentPage = 0;
    quint64 _generation = 0;
    int _opensUnanswered = 0;
    bool _started = false;
    PdfPageRenders* _renders = nullptr;
    PdfPageList* _list = nullptr;
    QHBoxLayout* _bar = nullptr;
    QWidget* _back = nullptr;
    KitLabel* _title = nullptr;
    QList<QWidget*> _actionWidgets;
    QStackedLayout* _body = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _errorState = nullptr;
    QWidget* _bottomBar = nullptr;
};

} // namespace orvel
