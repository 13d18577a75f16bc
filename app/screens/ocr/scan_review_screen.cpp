/*
 * Shows imported scan pictures as cards to be ordered, filtered, turned and saved as one PDF, and
 * holds the flow that leads there. startScan() picks and imports files and pushes the screen;
 * addPages() brings in more through importScans(). The pages live in editor(), and rebuild() makes
 * the widgets anew from them, so actions started by a button or menu first return to the event
 * loop. Between rebuilds, _pictures keeps the previews and _keyboardHandle remembers which page
 * was moved by key, so its new handle can take the focus.
 */
#include "screens/ocr/scan_review_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/ocr/scan_drag_handle.h"
#include "screens/ocr/scan_import_job.h"
#include "screens/pdf/kept_scroll.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "services/platform/usage_events.h"
#include "services/scan/scanner_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/column_box.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// A card's picture, fitted whole into its box on rounded corners.
class ScanCardPicture : public QWidget {
public:
    explicit ScanCardPicture(QImage image, QWidget* parent = nullptr) : QWidget(parent), _image(std::move(image))
    {
        // Only the height is fixed; the layout decides the width, and painting fits the picture to
        // whatever it gets.
        setFixedHeight(ScanReviewScreen::cardPictureHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // Set before anything is drawn, so the background and the picture are both cut to the
        // round corners.
        p.setClipPath(clip);
        p.fillRect(rect(), OrvelThemeContext::colors(this).surfaceMuted);
        // A picture that could not be read leaves the muted box, so the card keeps its shape.
        if (_image.isNull()) {
            return;
        }
        // A picture of 1000 by 2000 in a box of 300 by 200 is drawn at 100 by 200, with 100 pixels
        // free on either side.
        const QSizeF shown = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                            shown.height());
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

} // namespace

// Sets the shared page tool up for scans. The messages are functions of the catalogue, not ready
// strings, so they are looked up in whatever language is handed in when they are needed.
ScanReviewScreen::ScanReviewScreen(QStringList files, QWidget* parent)
    : ImagePagesToolState({QStringLiteral("scan"), QStringLiteral("Scans"), true,
                           [](const AppLocalizations& l10n) { return l10n.pdfScanPageRemoved(); },
                           [](const AppLocalizations& l10n) {
                               return LeaveGuard::Question{l10n.pdfScanDiscardTitle(), l10n.pdfScanDiscardMessage()};
                           },
                           [](const AppLocalizations& l10n, QString today) { return l10n.pdfScanDefaultName(today); }},
                          {}, parent)
{
    setObjectName(QStringLiteral("ScanReviewScreen"));
    editor().append(files);
}

QCoro::Task<void> ScanReviewScreen::addPages()
{
    // The button is disabled in these states too, but its click is carried out later from the
    // event loop, and the state may have changed by then.
    if (busy() || adding()) {
        co_return;
    }
    QPointer<ScanReviewScreen> self(this);
    ScannerService* scanner = AppScope::of(this).scanner();
    // Holds a guarded pointer and not the bare screen, as the screen can close while the picker or
    // the import is running.
    const auto importScanned = [self, scanner] { return importScans(QPointer<QWidget>(self.data()), scanner); };
    const QStringList files = co_await picked(this, importScanned);
    if (!self) {
        // The imported pictures are ours until they are pages.
        for (const QString& file : files) {
            deleteQuietlyNow(file);
        }
        co_return;
    }
    // No files means the user chose none or nothing was imported, so the list stays as it is.
    if (!files.isEmpty()) {
        self->editor().append(files);
        self->rebuild();
    }
}

QCoro::Task<QStringList> ScanReviewScreen::importScans(QPointer<QWidget> context, ScannerService* scanner)
{
    const QStringList chosen = co_await scanner->picker()->scannedFiles();
    // The context is tested again after the wait, since its window can close while the picker is
    // open.
    if (chosen.isEmpty() || !context) {
        co_return QStringList();
    }
    QCoro::Task<QStringList> importing = importScansAsJob(context, chosen);
    const QStringList files = co_await std::move(importing);
    co_return files;
}

// The event is logged without the save waiting for it, and it does not carry the file's path.
void ScanReviewScreen::savedTo(const QString& file)
{
    Q_UNUSED(file);
    unawaited(AppScope::of(this).events()->log(QStringLiteral("scan_completed")), QStringLiteral("UsageEvents.log"));
}

// Returns the preview of a page, reading the file only on the first request. The path alone is the
// key, so a changed picture is read again only under a new path.
QImage ScanReviewScreen::picture(const QString& file)
{
    const auto found = _pictures.constFind(file);
    if (found != _pictures.cend()) {
        return *found;
    }
    // The width is in device pixels: a screen 200 wide, if below cardPictureWidth, asks for 300 at
    // a ratio of 1.5. The lower bound of 1 covers a screen that has no width yet.
    const int width = int(std::lround(std::min(cardPictureWidth, std::max(1, this->width())) * devicePixelRatioF()));
    const QImage image = readPicture(file, PictureRequest::atMostWide(width));
    // Only the pictures of the pages on the list are kept.
    QHash<QString, QImage> kept;
    for (const ImagePdfPage& page : pages()) {
        if (const auto it = _pictures.constFind(page.file); it != _pictures.cend()) {
            kept.insert(page.file, *it);
        }
    }
    // Added whatever it holds, so a null image is kept as well and that file is not read again at
    // the next rebuild.
    kept.insert(file, image);
    _pictures = kept;
    return image;
}

// Takes the editor's shared card and adds the picture and the drag handle to layouts it finds by
// name. The names must match what the editor builds for the "scan" prefix; where one is not found,
// that part is left out.
QWidget* ScanReviewScreen::buildCard(int index)
{
    const AppLocalizations& l10n = l10nOf(this);
    QWidget* card =
        editor().card(index, l10n.pdfRotatePageLabel(index + 1), QStringLiteral("scan"), l10n.imgEditRotate());
    card->setObjectName(QStringLiteral("scanCard%1").arg(index));
    // The picture goes under the card's title, the drag handle at the title's end.
    if (auto* column = card->findChild<QVBoxLayout*>(QStringLiteral("scanCardColumn"))) {
        column->insertWidget(1, new ScanCardPicture(picture(pages()[index].file)));
    }
    if (auto* title = card->findChild<QHBoxLayout*>(QStringLiteral("scanTitleRow"))) {
        QPointer<ScanReviewScreen> self(this);
        auto* handle = new ScanDragHandle(
            index,
            [self] {
                QList<QWidget*> cards;
                // Once the screen is gone the loop does not start, and the handle gets an empty
                // list, which it treats as having no card.
                for (int i = 0; self && i < self->pages().size(); ++i) {
                    // Finds the cards by the names given above. A card that is missing gives a
                    // null, which keeps the later ones at their right index.
                    cards << self->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard%1").arg(i));
                }
                return cards;
            },
            [self, key = pages()[index].key](int from, int to, bool byKeyboard) {
                if (!self) {
                    return;
                }
                // The keyboard goes on with the card it moves.
                if (byKeyboard) {
                    // The key stays with the page while its index changes, so the rebuilt card can
                    // be recognised. A move by mouse does not set it.
                    self->_keyboardHandle = key;
                }
                self->editor().move(from, to);
            });
        // Without this, a later rebuild would pull the focus back to a handle the user has already
        // left.
        connect(handle, &ScanDragHandle::focusLeft, this, [this] { _keyboardHandle.reset(); });
        // True on the rebuild after a move by key, so pressing Up or Down again carries on with
        // the same page.
        if (_keyboardHandle == pages()[index].key && !busy()) {
            ImagePageEditor::focusWhenShown(handle);
        }
        handle->setObjectName(QStringLiteral("scanDragHandle"));
        kit::setToolTipText(handle, l10n.pdfScanReorder());
        handle->setAccessibleName(l10n.pdfScanReorder());
        // A single page has no other place to go.
        handle->setEnabled(!busy() && pages().size() > 1);
        title->addWidget(handle, 0, Qt::AlignTop);
    }
    return card;
}

void ScanReviewScreen::rebuild()
{
    // Comes before anything is touched, so that a build that may not happen now leaves the present
    // content standing.
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const bool busy = this->busy();
    QPointer<ScanReviewScreen> self(this);
    // A filter, a move or a turn rebuilds the cards: the list stays where the user had it.
    const KeptScroll scrolled = KeptScroll::take(scaffold());
    // Has to follow the reading of the scroll position, which needs the old content. The value is
    // handed on to mount() at the end.
    const std::optional<QString> dismissed = takeDown();
    // Runs an action from the event loop and not inside the click that caused it, because the
    // action can rebuild the screen and delete the clicked widget. It is dropped if the screen is
    // gone by then.
    const auto later = [self](std::function<void(ScanReviewScreen*)> act) {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };

    ToolScaffoldOptions o;
    o.title = l10n.pdfScanReview(int(pages().size()));
    o.tool = AppTool::byId(ToolId::scan);
    // The pages are imported files, not a camera's: the import tool says what they become.
    o.subtitle = l10n.modelToolImportScansSubtitle();
    if (saved()) {
        DoneRequest request;
        // No line of its own on where: the PDF goes to the folder the save
        // chip names, which the done sheet's location line already says.
        request.outputs = {*saved()};
        o.children << new ResultPanel(request);
    }

    // The title bar's menu that filters every page.
    auto* filterAll = new QToolButton;
    filterAll->setObjectName(QStringLiteral("scanFilterAll"));
    filterAll->setIcon(flowIcon(KitIcon::autoFix, OrvelThemeContext::colors(this).ink, 22));
    filterAll->setIconSize(QSize(22, 22));
    filterAll->setFixedSize(44, 44);
    filterAll->setAutoRaise(true);
    // A plain click opens the menu, as the button has no action of its own.
    filterAll->setPopupMode(QToolButton::InstantPopup);
    kit::setToolTipText(filterAll, l10n.pdfScanFilterAll());
    filterAll->setAccessibleName(l10n.pdfScanFilterAll());
    filterAll->setEnabled(!busy && !pages().isEmpty());
    // The button is the parent because setMenu() does not take ownership; this way the old menu
    // goes with its button at a rebuild.
    auto* menu = new QMenu(filterAll);
    const QList<std::pair<ScanFilter, QString>> filters{{ScanFilter::original, l10n.pdfScanFilterOriginal()},
                                                        {ScanFilter::document, l10n.pdfScanFilterDocument()},
                                                        {ScanFilter::grayscale, l10n.pdfScanFilterGrayscale()},
                                                        {ScanFilter::blackWhite, l10n.pdfScanFilterBw()}};
    for (const auto& [filter, label] : filters) {
        QAction* entry = menu->addAction(kit::asWritten(l10n.pdfScanAllPagesFilter(label, filter)));
        entry->setObjectName(QStringLiteral("scanAllPages_") + toString(filter));
        // The filter is copied into the handler, since the list it comes from ends with this
        // method, long before an entry is chosen.
        connect(entry, &QAction::triggered, this, [later, f = filter] {
            later([f](ScanReviewScreen* s) {
                unawaited(s->editor().filterAll(f), QStringLiteral("ScanReviewScreen.filterAll"));
            });
        });
    }
    menu->addSeparator();
    QAction* resetAll = menu->addAction(kit::asWritten(l10n.pdfScanAllPagesReset()));
    resetAll->setObjectName(QStringLiteral("scanAllPagesReset"));
    connect(resetAll, &QAction::triggered, this, [later] {
        later([](ScanReviewScreen* s) {
            // Passing no filter is what the reset entry does, through the same call as the
            // filters.
            unawaited(s->editor().filterAll(std::nullopt), QStringLiteral("ScanReviewScreen.filterAll"));
        });
    });
    filterAll->setMenu(menu);
    o.actions << filterAll;

    o.children << buildNameField();
    o.children << buildLayoutGroup();

    auto* more = new QPushButton(kit::asWritten(l10n.pdfScanImportMore()));
    more->setObjectName(QStringLiteral("scanImportMore"));
    // Adding stays possible with no pages on the list, unlike filtering.
    more->setEnabled(!busy && !adding());
    connect(more, &QPushButton::clicked, this, [later] {
        later([](ScanReviewScreen* s) { unawaited(s->addPages(), QStringLiteral("ScanReviewScreen.addPages")); });
    });
    // The cards and the import of more take the wide layout's pane.
    QList<QWidget*> list;
    for (int i = 0; i < pages().size(); ++i) {
        list << buildCard(i);
    }
    list << more;
    // Taken before the column is appended, so it is that column's index: 2 after the name field
    // and the layout group, or 3 when a saved result stands above them.
    o.previewIndex = int(o.children.size());
    o.children << columnBox(list, 12);

    mount(std::move(o), dismissed, QStringLiteral("scanSave"));
    // Waits for mount(), because only then is there new content to scroll.
    scrolled.restore(scaffold());
}

// Ends without a message when nothing is picked, nothing is imported or the window goes away. The
// context is tested after the waits for the picker and the import, as it may be destroyed during
// either.
QCoro::Task<void> startScan(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    QStringList files;
    try {
        const QStringList chosen = co_await AppScope::of(context).scanner()->picker()->scannedFiles();
        if (chosen.isEmpty() || !context) {
            co_return;
        }
        QCoro::Task<QStringList> importing = importScansAsJob(context, chosen);
        files = co_await std::move(importing);
        if (files.isEmpty() || !context) {
            co_return;
        }
        Navigator* navigator = Navigator::of(context);
        if (!navigator) {
            co_return;
        }
        auto* route = new Route(QStringLiteral("scanReview"), new ScanReviewScreen(files));
        route->setArguments(QVariant::fromValue(WorkspaceHidden{}));
        QCoro::Task<QVariant> reviewing = navigator->pushAndWait(route);
        // Waits until the review is closed, so a failure that comes out of this wait also reaches
        // the handler below.
        co_await std::move(reviewing);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A cancelled import has cleaned up after itself; it is no error.
        if (context && !isCancellation(failure)) {
            // The language does not allow co_await inside a catch handler, so the dialog runs on
            // its own and this flow ends without waiting for it.
            QCoro::Task<void> telling = showErrorDialog(context, failure);
            // Awaited outside the handler below.
            unawaited(std::move(telling), QStringLiteral("startScan.error"));
        }
    }
}

} // namespace orvel
