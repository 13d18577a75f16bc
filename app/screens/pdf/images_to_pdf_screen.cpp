/*
 * Turns images into a list of pages to select, reorder and adjust, and draws the screen anew from
 * that list. The pages live in the editor: the methods here pass changes to it, and rebuild()
 * reads them back into a new scaffold. Picked images go from addImages() to addFiles(), which
 * checks them on a worker before appending. Pictures decode in the background: picture() answers
 * null at first, caches the result and has the screen rebuilt. Clicks and drops act one event loop
 * turn later, since a rebuild replaces the widget that sent them.
 */
#include "screens/pdf/images_to_pdf_screen.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/pdf/labeled_field.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr int imgThumbWidth = 48;
constexpr int imgThumbHeight = 64;
constexpr int imgPreviewMaxWidth = 1280;

// A picture decoded at most width wide, turned as its EXIF data says.
QImage decodeImgPicture(QString file, int width)
{
    // Runs on a pool thread, started by picture(), so it takes its path by value and touches
    // nothing of the screen.
    return readPicture(file, PictureRequest::atMostWide(width));
}

QString imgPictureKey(const QString& file, int width)
{
    // The width comes first and is digits only, so the first bar always ends it. New content under
    // the same path is not noticed, as only the path is in the key.
    return QString::number(width) + QLatin1Char('|') + file;
}

// The picture painted to fit (or to fill) the widget, on rounded corners.
class ImgPictureView : public QWidget {
public:
    ImgPictureView(QImage image, bool fill, int radius, QWidget* parent = nullptr)
        : QWidget(parent), _image(std::move(image)), _fill(fill), _radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = rect();
        // A null image is one still decoding or one that failed; a plain rounded block holds its
        // place.
        if (_image.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(OrvelThemeContext::colors(this).surfaceMuted);
            p.drawRoundedRect(area, _radius, _radius);
            return;
        }
        // A 400x300 image in a 200x200 widget becomes 200x150 when fitted, and about 267x200 when
        // filling, with the sides cut off.
        const QSizeF shown = QSizeF(_image.size()).scaled(area.size(), _fill ? Qt::KeepAspectRatioByExpanding
                                                                              : Qt::KeepAspectRatio);
        const QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        QPainterPath clip;
        // When fitted, the corners are rounded on the picture itself and not on the empty space
        // beside it.
        clip.addRoundedRect(_fill ? area : target, _radius, _radius);
        p.setClipPath(clip);
        p.drawImage(target, _image);
    }

private:
    QImage _image;
    // True covers the widget and crops the overflow; false shows the whole picture.
    bool _fill;
    int _radius;
};

} // namespace

ImagesToPdfScreen::ImagesToPdfScreen(ToolInput* input, QWidget* parent)
    : ImagePagesToolState({QStringLiteral("images"), QStringLiteral("PDFs"), false,
                           [](const AppLocalizations& l10n) { return l10n.pdfImgPageRemoved(); },
                           [](const AppLocalizations& l10n) {
                               return LeaveGuard::Question{l10n.pdfImgDiscardTitle(), l10n.pdfImgDiscardMessage()};
                           },
                           [](const AppLocalizations& l10n, QString today) { return l10n.pdfImgDefaultName(today); }},
                          hooks(this), parent),
      _handedOver(input ? input->pending() : QStringList())
{
    // The initializer has already read pending(), so what was handed over is known even when
    // nothing is taken here. Without an input both lists are empty.
    const QStringList images = input ? input->takeAll(FileKind::image) : QStringList();
    editor().append(images);
    if (!images.isEmpty()) {
        _handedOver.clear();
    }
}

// Static because it runs while the base class is still being constructed. The lambdas only store
// the pointer, and must not be called before the screen is complete.
BusyState::Hooks ImagesToPdfScreen::hooks(ImagesToPdfScreen* self)
{
    BusyState::Hooks h;
    h.busyTitle = [self] { return AppTool::byId(ToolId::imagesToPdf).title(l10nOf(self)); };
    h.busySubtitle = [] { return std::optional<QString>(); };
    h.busyInputs = [self] { return self->editor().files(); };
    return h;
}

void ImagesToPdfScreen::showEvent(QShowEvent* event)
{
    ImagePagesToolState::showEvent(event);
    if (!_handedOver.isEmpty()) {
        // Files handed over that are not all images are not taken; the user picks again.
        _handedOver.clear();
    }
}

QCoro::Task<void> ImagesToPdfScreen::addImages()
{
    if (busy() || adding()) {
        co_return;
    }
    // The screen can be destroyed while the picker is open, so after the wait it is reached
    // through this pointer only.
    QPointer<ImagesToPdfScreen> self(this);
    PickerService* picker = AppScope::of(this).picker();
    const auto images = [picker] { return picker->images(); };
    const QStringList files = co_await picked(this, images);
    // An empty list means there is nothing to add, and the pages stay as they are.
    if (self && !files.isEmpty()) {
        co_await self->addFiles(files);
    }
}

QCoro::Task<void> ImagesToPdfScreen::addFiles(QStringList files)
{
    // The list is a by-value parameter, so it stays alive in the coroutine across the wait below.
    if (busy() || files.isEmpty()) {
        co_return;
    }
    QPointer<ImagesToPdfScreen> self(this);
    // Each file's header is read off the main thread: what does not decode, or
    // is over the image engine's limits, never becomes a page.
    QCoro::Task<QStringList> checking = runOnWorker(nullptr, [files] {
        // One entry per refused file: the path, a newline, then the message, which may be empty.
        QStringList refused;
        for (const QString& file : files) {
            try {
                // The file size is checked first, before the whole file is read into memory for
                // the pixel check.
                checkImageFileSize(file);
                QFile in(file);
                // A file that does not open skips the pixel check and is left to readImageSize().
                if (in.open(QIODevice::ReadOnly)) {
                    checkImagePixels(in.readAll());
                }
                const ImageSize size = readImageSize(file);
                if (size.width < 1 || size.height < 1) {
                    // Thrown so that an unusable size ends in the same refusal as a failed check;
                    // having no message, it gets the general text later.
                    throw AppException(QString(), false);
                }
            } catch (const AppException& e) {
                refused << file + QLatin1Char('\n') + e.message();
            } catch (...) {
                // Whatever else is thrown also refuses just this file, and the loop goes on with
                // the next.
                refused << file + QLatin1Char('\n');
            }
        }
        return refused;
    });
    const QStringList refused = co_await std::move(checking);
    // The screen may have gone during the check; nothing below may touch it then.
    if (!self) {
        co_return;
    }
    QStringList taken;
    QStringList named;
    QString reason;
    // Walks the original list and not the refusals, so the accepted files keep the order they were
    // given in.
    for (const QString& file : files) {
        auto it = std::find_if(refused.begin(), refused.end(),
                               [&](const QString& r) { return r.section(QLatin1Char('\n'), 0, 0) == file; });
        if (it == refused.end()) {
            taken << file;
            continue;
        }
        named << QFileInfo(file).fileName();
        // Takes everything after the first newline, so a message of several lines stays whole:
        // "/a/x.png\nToo big" gives "Too big".
        const QString message = it->section(QLatin1Char('\n'), 1);
        // Only the first refused file's reason is kept, and it stands for all the names in the
        // notice.
        if (reason.isEmpty()) {
            reason = message.isEmpty() ? l10nOf(self).coreErrImageUnreadable() : message;
        }
    }
    if (!taken.isEmpty()) {
        self->editor().append(taken);
        // Set before rebuild(), which uses the flag up when it scrolls the new strip.
        self->_scrollStripToEnd = true;
        self->rebuild();
    }
    // Both branches can run: with three files and one refused, two become pages and the third is
    // named.
    if (!named.isEmpty()) {
        showSnack(QPointer<QWidget>(self.data()), named.join(QStringLiteral(", ")) + QStringLiteral(": ") + reason);
    }
}

void ImagesToPdfScreen::select(int index)
{
    // The editor's answer decides whether the screen is drawn again.
    if (editor().select(index)) {
        rebuild();
    }
}

void ImagesToPdfScreen::toggleAdjust(int index)
{
    editor().toggleAdjust(index);
}

void ImagesToPdfScreen::setAdjusting(int index, double brightness, double contrast)
{
    editor().setAdjusting(index, brightness, contrast);
}

QCoro::Task<bool> ImagesToPdfScreen::edit(int index, int addTurns, std::optional<ScanFilter> filter, bool reset)
{
    QCoro::Task<bool> editing = editor().edit(index, addTurns, filter, reset);
    auto result = co_await std::move(editing);
    co_return result;
}

void ImagesToPdfScreen::movePage(int from, int to)
{
    editor().move(from, to);
}

void ImagesToPdfScreen::deletePage(int index)
{
    editor().remove(index);
}

// Answers at once from the cache, or starts a decode and returns null. The rebuild after the
// decode asks again with the same key and then finds the picture.
QImage ImagesToPdfScreen::picture(const QString& file, int width)
{
    const QString key = imgPictureKey(file, width);
    auto found = _pictures.constFind(key);
    if (found != _pictures.constEnd()) {
        return *found;
    }
    // One decode per key at a time: rebuilds that come while it runs, or two pages with the same
    // file, do not start another.
    if (!_decoding.contains(key)) {
        _decoding.insert(key);
        QPointer<ImagesToPdfScreen> self(this);
        // A child of the screen, so it is destroyed with it and reports nothing afterwards.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, key] {
            watcher->deleteLater();
            if (!self) {
                return;
            }
            // Removed before the rebuild, or buildPreview() would take a failed, null picture for
            // one still decoding and go on showing the old one.
            self->_decoding.remove(key);
            // The whole cache is dropped at once, before the new entry goes in. Dropped pictures
            // are decoded again when next asked for.
            if (self->_pictures.size() > 256) {
                self->_pictures.clear();
            }
            // A picture that does not decode is kept as null: it is not asked for again.
            self->_pictures.insert(key, watcher->result());
            self->rebuild();
        });
        // The future is set after the connection is made, so a decode that ends quickly is still
        // reported.
        watcher->setFuture(QtConcurrent::run(&decodeImgPicture, file, width));
    }
    return {};
}

QWidget* ImagesToPdfScreen::buildPreview(const ImagePdfPage& page)
{
    // Device pixels, so the preview stays sharp on dense screens: a ratio of 2 gives 720, while 4
    // would give 1440 and is held at 1280.
    const int width = std::min(imgPreviewMaxWidth, int(std::ceil(360 * devicePixelRatioF())));
    // Called before _decoding is looked at, because this call is what enters the key there.
    QImage shown = picture(page.file, width);
    // The picture shown before keeps its place while the new one decodes.
    if (shown.isNull() && _decoding.contains(imgPictureKey(page.file, width))) {
        shown = _lastPreview;
    }
    // Kept for the next rebuild. A picture that failed is stored as null too, so an older page
    // does not reappear later.
    _lastPreview = shown;
    auto* view = new ImgPictureView(shown, false, 12);
    view->setObjectName(QStringLiteral("imagesPreview"));
    // Three tenths of the window's height but at least 160: a height of 800 gives 240, and 500
    // would give 150 and is raised to 160.
    view->setFixedHeight(std::max(160, int(window()->height() * 0.6 * 0.5)));
    return view;
}

QWidget* ImagesToPdfScreen::buildStrip()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    auto* row = new QWidget;
    auto* h = kit::row(row, {2, 2, 2, 2}, 8);
    // Refilled in page order below, so a position in this list is also the page index that a drop
    // relies on.
    _thumbs.clear();
    // Rounded up to whole device pixels: 48 at a ratio of 1.25 asks for 60.
    const int width = int(std::ceil(imgThumbWidth * devicePixelRatioF()));
    for (int i = 0; i < pages().size(); ++i) {
        auto* thumb = new QPushButton;
        thumb->setObjectName(QStringLiteral("imagesThumb%1").arg(i));
        thumb->setAccessibleName(l10n.pdfImgPage(i + 1));
        thumb->setCheckable(true);
        thumb->setChecked(i == selected());
        // Three pixels on each side around the 48x64 picture make 54x70, the same whether the page
        // is selected or not.
        thumb->setFixedSize(imgThumbWidth + 6, imgThumbHeight + 6);
        const bool current = i == selected();
        thumb->setStyleSheet(QStringLiteral("QPushButton{border:%1px solid %2;border-radius:8px;padding:0;background:%3;}")
                                 .arg(current ? 3 : 1)
                                 .arg((current ? colors.accent : colors.hairline).name(), colors.surface.name()));
        auto* inside = kit::column(thumb, {3, 3, 3, 3});
        auto* picture = new ImgPictureView(this->picture(pages()[i].file, width), true, 6);
        // Picture and badge let the mouse through, so presses land on the button that carries the
        // event filter.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(picture);
        auto* badge = new KitLabel(QString::number(i + 1), kit::smallStyle, 1, Qt::AlignCenter, picture);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->setGeometry(2, imgThumbHeight - 20, 18, 16);
        badge->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(colors.surface.name()));
        // The pointer is the filter's (tap, or press and drag); the keyboard still clicks.
        connect(thumb, &QPushButton::clicked, this, [this, i] { QTimer::singleShot(0, this, [this, i] { select(i); }); });
        thumb->installEventFilter(this);
        // eventFilter() reads the page index back from here.
        thumb->setProperty("imagesIndex", i);
        _thumbs << thumb;
        h->addWidget(thumb);
    }
    h->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("imagesStrip"));
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 70 for a thumbnail, 4 for the row's margins and 14 to spare; with no vertical bar, the
    // content has to fit this height.
    scroll->setFixedHeight(imgThumbHeight + 6 + 4 + 14);
    scroll->viewport()->setAutoFillBackground(false);
    row->setAutoFillBackground(false);
    // rebuild() needs this to save the horizontal position and to tell the strip from the page's
    // own scroll area.
    _strip = scroll;
    return scroll;
}

// Tells a tap from a drag on the thumbnails: a press notes the page and the point, a move may turn
// it into a drag, and the release selects or moves. The mouse events are consumed, so the button's
// clicked signal does not come from the mouse.
bool ImagesToPdfScreen::eventFilter(QObject* watched, QEvent* event)
{
    auto* thumb = qobject_cast<QWidget*>(watched);
    if (!thumb || !_thumbs.contains(QPointer<QWidget>(thumb))) {
        return QWidget::eventFilter(watched, event);
    }
    const int index = thumb->property("imagesIndex").toInt();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _pressed = index;
            // Global coordinates, so that press, move and release compare the same way wherever
            // the pointer is.
            _pressAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            _dragging = false;
        }
        return true;
    case QEvent::MouseMove:
        // Across and down are added up: 8 and 4 make 12 and still count as a tap, 8 and 5 make 13
        // and start a drag. Moving back does not undo it.
        if (_pressed && (static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - _pressAt).manhattanLength() > 12) {
            _dragging = true;
        }
        return true;
    case QEvent::MouseButtonRelease: {
        // A release with no noted press, as after a press of another button, does nothing.
        if (!_pressed) {
            return true;
        }
        // Taking the values clears them, so the next press starts afresh.
        const int from = *std::exchange(_pressed, std::nullopt);
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!std::exchange(_dragging, false)) {
            // Put off a turn, because select() can rebuild the strip while this thumbnail is still
            // handling its event.
            QTimer::singleShot(0, this, [this, from] { select(from); });
            return true;
        }
        // Dropped: the page goes where the thumbnail under the pointer is.
        int to = from;
        // Only the horizontal position counts, so a drop above or below the strip still finds its
        // page.
        for (int i = 0; i < _thumbs.size(); ++i) {
            QWidget* other = _thumbs[i];
            if (!other) {
                continue;
            }
            const QRect box(other->mapToGlobal(QPoint(0, 0)), other->size());
            // Four pixels on each side close the gap of 8: a thumbnail at 100 takes 96 to 157, and
            // the next, at 162, starts at 158.
            if (at.x() >= box.left() - 4 && at.x() <= box.right() + 4) {
                to = i;
            }
        }
        // Past the right end the page goes last, index 2 of three. Left of the first thumbnail
        // nothing matches and the index stays as it was.
        if (!_thumbs.isEmpty() && _thumbs.last() && at.x() > _thumbs.last()->mapToGlobal(QPoint(0, 0)).x()
                                                            + _thumbs.last()->width()) {
            to = int(_thumbs.size()) - 1;
        }
        QTimer::singleShot(0, this, [this, from, to] { movePage(from, to); });
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QWidget* ImagesToPdfScreen::buildPanel(int index)
{
    // Indices count from 0 and the title from 1, so index 0 is shown as page 1.
    return editor().card(index, l10nOf(this).pdfImgPage(index + 1), QStringLiteral("images"),
                         l10nOf(this).appBenchRotate());
}

// Replaces the whole frame: saves the scroll positions, takes the old scaffold down, builds the
// children for the present state, mounts them and puts the positions back a turn later.
void ImagesToPdfScreen::rebuild()
{
    // When the frame says not to build now, nothing has been changed yet.
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::imagesToPdf);
    const bool busy = this->busy();
    QPointer<ImagesToPdfScreen> self(this);

    int scrolled = 0;
    // The first build has no old scaffold. Positions must be read before takeDown(), while the old
    // scroll bars are still there.
    if (scaffold()) {
        if (_strip) {
            _stripValue = _strip->horizontalScrollBar()->value();
        }
        for (QScrollArea* scroll : scaffold()->findChildren<QScrollArea*>()) {
            // The first scroll area that is not the strip counts as the page's; the restore at the
            // end picks it by the same rule.
            if (scroll != _strip) {
                scrolled = scroll->verticalScrollBar()->value();
                break;
            }
        }
    }
    const std::optional<QString> dismissed = takeDown();
    // Stays null when there are no pages, which skips the strip's scrolling below.
    _strip = nullptr;

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    if (result()) {
        DoneRequest request;
        // No line of its own on where: the PDF goes to the folder the save
        // chip names, which the done sheet's location line already says.
        request.outputs = {*result()};
        o.children << new ResultPanel(request);
    }
    if (pages().isEmpty()) {
        auto* empty = new QWidget;
        auto* v = kit::column(empty, {0, 24, 0, 24}, 16);
        v->addWidget(new KitLabel(l10n.pdfImgEmptyHint(), kit::bodyStyle, 3, Qt::AlignCenter));
        auto* choose = new QPushButton(kit::asWritten(l10n.imgChooseImages()));
        choose->setObjectName(QStringLiteral("imagesChoose"));
        choose->setProperty("orvelButton", QStringLiteral("filled"));
        choose->setEnabled(!busy && !adding());
        connect(choose, &QPushButton::clicked, this, [self] {
            // Runs after the click handler has returned, since adding images rebuilds the screen
            // and replaces this button. The pointer is tested again in case the screen has gone by
            // then.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->addImages(), QStringLiteral("ImagesToPdfScreen.addImages"));
                }
            });
        });
        v->addWidget(choose, 0, Qt::AlignCenter);
        o.children << empty;
    } else {
        const int index = selected();
        // The preview takes the wide layout's pane.
        o.previewIndex = int(o.children.size());
        // The index above was taken before the preview is added: 0 without a result panel, 1 with
        // one. The preview must therefore be the next child.
        o.previewFills = true;
        // The list is not empty here, and the selected index has to lie within it.
        o.children << buildPreview(pages()[index]);
        o.children << buildStrip();
        o.children << buildPanel(index);
        o.children << buildNameField();
        o.children << buildLayoutGroup();

        auto* add = new QPushButton(kit::asWritten(l10n.pdfImgAdd()));
        add->setObjectName(QStringLiteral("imagesAdd"));
        // Disabled in the same states in which addImages() would return without doing anything.
        add->setEnabled(!busy && !adding());
        connect(add, &QPushButton::clicked, this, [self] {
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->addImages(), QStringLiteral("ImagesToPdfScreen.addImages"));
                }
            });
        });
        o.children << add;
    }
    mount(std::move(o), dismissed);

    if (_strip) {
        QPointer<QScrollArea> strip = _strip;
        // Used once: later rebuilds return to the saved position and do not slide to the end
        // again.
        const bool toEnd = std::exchange(_scrollStripToEnd, false);
        const int value = _stripValue;
        // Waits a turn so that the new strip can be laid out; a bar without its range would cut
        // the value down. Another rebuild may replace the strip first, hence the guarded pointer.
        QTimer::singleShot(0, this, [strip, toEnd, value] {
            if (!strip) {
                return;
            }
            QScrollBar* bar = strip->horizontalScrollBar();
            if (!toEnd) {
                bar->setValue(value);
                return;
            }
            // Owned by the bar, so the slide ends with it if the strip is replaced midway.
            auto* slide = new QPropertyAnimation(bar, "value", bar);
            slide->setDuration(200);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            slide->setStartValue(bar->value());
            slide->setEndValue(bar->maximum());
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
    // At 0 there is nothing to restore, as a new scroll area starts at the top.
    if (scrolled > 0) {
        QPointer<ToolScaffold> shown = scaffold();
        QPointer<QScrollArea> strip = _strip;
        QTimer::singleShot(0, this, [shown, strip, scrolled] {
            if (!shown) {
                return;
            }
            // The new strip is skipped, so the vertical position goes to the page's area and not
            // to the thumbnails.
            for (QScrollArea* scroll : shown->findChildren<QScrollArea*>()) {
                if (scroll != strip) {
                    scroll->verticalScrollBar()->setValue(scrolled);
                    break;
                }
            }
        });
    }
}

} // namespace orvel
