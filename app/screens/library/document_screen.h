#pragma once
// The bench for one PDF, image or Office Open XML file: a header with the
// file's name, its facts, the favourite and more buttons; a large preview
// (the image, or the pages of a PDF or of an office file's cached preview
// PDF, one at a time, with page dots and a page label); and the document
// actions with the tools for the file's kind. From 720 wide the preview and
// the actions stand side by side. The screen follows the library (each
// change reloads the file's entry) and, when a screen above it closes, looks
// again: it leaves when the file has gone and picks up an office preview made
// meanwhile. Escape closes it; Page Up/Down and the arrows turn pages.
// Main thread only.
#include "screens/library/document_tool.h"
#include "services/library/library_service.h"
#include "services/pdf/pdf_service.h"
#include "ui/navigation/route_observer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QBoxLayout;

namespace orvel {

class DocumentActions;
class RoundIconButton;
class KitLabel;
class Route;

class DocumentScreen : public QWidget, public RouteAware {
    Q_OBJECT
public:
    static constexpr int cachedPageLimit = 4;
    static constexpr int splitFrom = 720;

    // One page's render: done once the engine answered; empty bytes when it failed.
    struct PageRender {
        bool done = false;
        QByteArray png;
        QList<std::function<void()>> waiting;
    };

    explicit DocumentScreen(QString file, QWidget* parent = nullptr);
    ~DocumentScreen() override;

    const QString& file() const { return _file; }
    const std::optional<LibraryEntry>& entry() const { return _entry; }
    const std::optional<PdfInspection>& facts() const { return _facts; }
    const std::optional<QString>& previewPdf() const { return _previewPdf; }
    const QList<DocumentTool>& tools() const { return _tools; }
    bool hasLeft() const { return _left; }
    bool isSplit() const { return _split; }

    int page() const { return _page; }
    // The pages to page through: the facts' count, else one.
    int pageCount() const;
    // Shows page index (ignored outside the document).
    void showPage(int index);
    // The page indexes held in the render cache, the least recently used first.
    QList<int> cachedPages() const;
    // The page's render: from the cache (then the newest there), or started
    // now, dropping the least recently used page beyond four.
    std::shared_ptr<PageRender> renderPage(int index, int width);
    // The PDF the preview draws from: the file itself, or the office preview.
    std::optional<QString> previewSource() const;

    // The facts line as the header shows it (upper case).
    QString meta() const;
    // The preview's height for an available height and a number of tools.
    static int previewHeight(int available, int toolCount);

    // Pops the screen once; later calls do nothing.
    void leave();

signals:
    void entryChanged();
    void factsChanged();
    void pageChanged(int page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void didPopNext() override;

private:
    void build();
    // Escape, Page Up/Down and the arrows, wherever the focus lies; true when handled.
    bool handleKey(QKeyEvent* event);
    void start();
    void layoutBody();
    void loadEntry();
    void loadOfficePreview();
    void inspectFile();
    void onReturn();
    void refreshHeader();
    void runMore();
    void runOpen();
    void subscribeRoute();

    QString _file;
    std::optional<LibraryEntry> _entry;
    std::optional<PdfInspection> _facts;
    std::optional<QString> _previewPdf;
    int _page = 0;
    QList<QPair<int, std::shared_ptr<PageRender>>> _renders;
    QPointer<LibraryService> _library;
    bool _left = false;
    int _generation = 0;
    bool _split = false;
    bool _started = false;
    QList<DocumentTool> _tools;
    QPointer<Route> _route;

    KitLabel* _subtitle = nullptr;
    RoundIconButton* _favorite = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QWidget* _body = nullptr;
    QBoxLayout* _bodyLayout = nullptr;
    QWidget* _preview = nullptr;
    QScrollArea* _side = nullptr;
    DocumentActions* _actions = nullptr;
    QWidget* _header = nullptr;
};

} // namespace orvel
