#pragma once
// SlideViewerScreen: a presentation converted to PDF, one page per slide:
// one slide at a time (Left/Right, Page Up/Down, the bar's arrows; Ctrl+wheel
// zooms a slide up to 4 times and a drag pans it), a bar with previous, next
// and the counter, which opens a sheet of thumbnails (as many columns as
// the sheet's width holds, each tile with its number), and presentation
// mode: a window of its own, full screen on the main window's screen, black,
// the slide whole and no controls (no menu bar, rail or tabs), arrows or a
// click to move (the start third of the width goes back), Escape, closing it
// or back to leave. Slides
// come from a SlideSource; the thumbnails use a second source on the same
// PDF, so they never wait behind the pager. The last five renders are kept.
// Main thread only.
#include <QByteArray>
#include <QImage>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;
class QStackedLayout;

namespace orvel {

class PdfReader;
class PdfService;
class ViewerTitleBar;

class SlideSource {
public:
    virtual ~SlideSource() = default;
    virtual int count() const = 0;
    // Width over height as shown.
    virtual double aspect(int slide) const = 0;
    // A PNG at most width pixels wide; none when nothing came.
    virtual QCoro::Task<std::optional<QByteArray>> render(int slide, int width) = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

class PdfSlideSource : public SlideSource {
public:
    explicit PdfSlideSource(std::shared_ptr<PdfReader> reader);
    static QCoro::Task<std::shared_ptr<SlideSource>> open(PdfService* pdf, QString file);

    int count() const override;
    double aspect(int slide) const override;
    QCoro::Task<std::optional<QByteArray>> render(int slide, int width) override;
    QCoro::Task<void> dispose() override;

private:
    std::shared_ptr<PdfReader> _reader;
};

struct SlideViewerOptions {
    QString pdf;
    QString title;
    // The title bar's actions from the screen's own leading ones.
    std::function<QList<QWidget*>(QWidget* context, QList<QWidget*> leading)> actions;
    // Opens a slide source; empty: a PdfSlideSource through the window's PDF service.
    std::function<QCoro::Task<std::shared_ptr<SlideSource>>(QPointer<QWidget> context, QString pdf)> opener;
    // Shown under the slide bar; the screen takes it over.
    QWidget* bottomBar = nullptr;
};

class SlideViewerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int keptRenders = 5;

    explicit SlideViewerScreen(SlideViewerOptions options, QWidget* parent = nullptr);
    ~SlideViewerScreen() override;

    int index() const { return _index; }
    int count() const;
    bool presenting() const { return _present; }
    bool zoomed() const { return _zoom > 1.02; }
    std::exception_ptr error() const { return _error; }
    bool isOpen() const { return _source != nullptr; }
    ViewerTitleBar* titleBar() const { return _bar; }
    QAbstractButton* previousButton() const { return _previous; }
    QAbstractButton* nextButton() const { return _next; }
    QAbstractButton* counterButton() const { return _counter; }
    QWidget* slideArea() const { return _area; }
    QWidget* bottomBar() const { return _options.bottomBar; }
    // The (slide, width) keys of the kept renders, oldest first.
    QList<std::pair<int, int>> renderKeys() const;
    // The sheet of thumbnails while it is open.
    QWidget* thumbnailSheet() const { return _sheet; }
    // The slide box in the slide area's coordinates.
    QRectF slideBox() const;
    // The full-screen window of presentation mode while it is shown.
    QWidget* presentationWindow() const { return _presentation; }

    void go(int slide);
    void setPresent(bool on);
    QCoro::Task<void> showGrid();
    // A click in presentation mode at x of the slide area's width.
    void tapAdvance(double x, double width);
    void setZoom(double zoom);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SlideArea;
    friend class SlidePresentation;
    struct Render {
        int slide = 0;
        int width = 0;
        bool done = false;
        std::optional<QByteArray> bytes;
        QImage image;
    };
    static QCoro::Task<void> openOn(QPointer<SlideViewerScreen> self);
    static QCoro::Task<void> renderOn(QPointer<SlideViewerScreen> self, std::shared_ptr<SlideSource> source,
                                      std::shared_ptr<Render> render);
    std::shared_ptr<Render> renderFor(int slide, int width);
    void refresh();
    void applyPresentation(bool on);
    // Moves by a key as the screen and the presentation window do; false for other keys.
    bool stepByKey(int key);

    SlideViewerOptions _options;
    std::shared_ptr<SlideSource> _source;
    std::shared_ptr<SlideSource> _thumbSource;
    QList<std::shared_ptr<Render>> _renders;
    std::exception_ptr _error;
    int _index = 0;
    bool _present = false;
    bool _opened = false;
    bool _gridOpen = false;
    double _zoom = 1.0;
    QPointF _pan;
    QPointer<QWidget> _presentation;
    ViewerTitleBar* _bar = nullptr;
    QStackedLayout* _body = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _failed = nullptr;
    QWidget* _area = nullptr;
    QWidget* _away = nullptr;
    QWidget* _slideBar = nullptr;
    QAbstractButton* _previous = nullptr;
    QAbstractButton* _next = nullptr;
    QAbstractButton* _counter = nullptr;
    QPointer<QWidget> _sheet;
};

} // namespace orvel
