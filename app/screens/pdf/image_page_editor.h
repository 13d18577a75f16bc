#pragma once
// The page list of a screen that makes a PDF of pictures (images to PDF, the
// scan review): pages in order, each filtered, turned, brightened or given
// contrast by a new render of its source (never the source itself), moved,
// removed with an undo snack bar, and the page the screen shows selected.
// Renders run as jobs of the screen's BusyState; a change that fails puts
// the page's settings back. With ownsSources the pages' sources belong to the
// list as well (imported scan pictures) and go when a page is discarded.
// Main thread only.
#include "screens/pdf/image_pdf_page.h"
#include "services/image/image_tool_requests.h"
#include "services/jobs/job_context.h"
#include "services/pdf/image_pages_requests.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace orvel {

class AppLocalizations;
class ImageService;
class PdfService;

class ImagePageEditor : public QObject {
    Q_OBJECT
public:
    // screen: where snack bars show and services are found; refresh: the
    // screen's rebuild after a change; removedText: the snack bar's text.
    ImagePageEditor(QWidget* screen, BusyState* busy, std::function<void()> refresh,
                    std::function<QString(const AppLocalizations&)> removedText, bool ownsSources);
    ~ImagePageEditor() override;

    static constexpr int undoMs = 4000;
    // Pictures sent to the PDF are capped at the long side of A4 at 300 dpi.
    static constexpr int maxLongSide = ImagePagesPdfRequest::maxLongSide;

    const QList<ImagePdfPage>& pages() const { return _pages; }
    QStringList files() const;
    int selected() const;
    int indexOfKey(int key) const;

    // Appends files as new pages (default settings) as an edit and selects the first.
    void append(const QStringList& files);
    bool select(int index);
    void toggleAdjust(int index);
    // A slider moving: the page's values change, the picture is rendered on edit.
    void setAdjusting(int index, double brightness, double contrast);
    // A slider moved by the keyboard or the wheel, which have no letting go:
    // the page is rendered once its value has rested settleMs.
    static constexpr int settleMs = 350;
    // Renders the page anew from its source; false when refused, failed or cancelled.
    QCoro::Task<bool> edit(int index, int addTurns = 0, std::optional<ScanFilter> filter = std::nullopt,
                           bool reset = false);
    // Every page in turn given filter (none: back to the original look), as one
    // job; a page that fails keeps its old look and ends the job.
    QCoro::Task<bool> filterAll(std::optional<ScanFilter> filter);
    void move(int from, int to);
    void remove(int index);
    // The card of a page: title, the four filter chips, Adjust, turn and
    // remove, and when open the brightness and contrast sliders with Reset.
    // Its controls are named prefix + "Filter_<filter>", "Adjust", "Rotate",
    // "Remove", "Brightness", "Contrast", "Reset"; the card prefix + "PagePanel",
    // its column prefix + "CardColumn" and the title's row prefix + "TitleRow".
    // The sliders and Reset sit in prefix + "AdjustPanel", which grows open
    // and shrinks shut over adjustAnimationMs when Adjust is pressed.
    // rotateTip is the turn button's tooltip.
    QWidget* card(int index, const QString& title, const QString& prefix, const QString& rotateTip);
    static constexpr int adjustAnimationMs = 180;
    // Deletes every page's pictures (not while a job may still read them).
    void discardAll();
    // Gives control the keyboard focus once it shows (a rebuilt card is shown
    // after it is built).
    static void focusWhenShown(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pictures a run rendered: deleted when the last run holding them
    // ends, unless the list took them.
    struct Renders {
        QList<FilteredScanPage> pages;

        Renders() = default;
        Renders(const Renders&) = delete;
        Renders& operator=(const Renders&) = delete;
        ~Renders();
    };
    static ScanPageLook lookOf(const ImagePdfPage& page);
    static JobTask<void> holdRender(ImageService* images, RenderScanPageRequest request, int key,
                                    std::shared_ptr<Renders> renders, JobContext context);
    static JobTask<void> holdFiltered(ImageService* images, FilterScanPagesRequest request,
                                      std::shared_ptr<Renders> renders, JobContext context);
    // Gives the pages still in the list their new pictures and looks (after the job).
    void takeRenders(Renders& renders);
    void discard(const ImagePdfPage& page) const;
    void discardRemoved();
    void applyRender(int index, const QString& rendered);
    void settleAdjusting(int key, bool brightness);

    QWidget* _screen;
    BusyState* _busy;
    std::function<void()> _refresh;
    std::function<QString(const AppLocalizations&)> _removedText;
    bool _ownsSources;
    QList<ImagePdfPage> _pages;
    int _selected = 0;
    int _nextKey = 0;
    std::optional<std::pair<int, ImagePdfPage>> _removed;
    int _removedToken = 0;
    QTimer* _settle;
    int _settleKey = -1;
    // The slider the keyboard moved or the mouse let go of (page key,
    // brightness or contrast): it gets the focus back in every rebuild of
    // the cards until the user moves the focus on.
    std::optional<std::pair<int, bool>> _keyboardSlider;
    // The page (key) whose panel Adjust just opened or closed: its next card
    // animates the change once.
    std::optional<int> _adjustToggled;
};

} // namespace orvel
