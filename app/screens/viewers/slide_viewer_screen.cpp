/*
 * Shows the slides of a source one at a time, with stepping, zoom, a thumbnail sheet and a
 * full-screen presentation window. The first show event opens the source; changes of slide or mode
 * then go through refresh(), which sets the title actions, the counter and the visible page of the
 * stack. Painting the slide area is what asks for pictures: renderFor answers at once with a cache
 * entry, and renderOn fills it later and repaints. The slide area is a single widget that moves
 * between the screen's stack and the presentation window, so it has to be back in the stack before
 * that window is deleted.
 */
#include "screens/viewers/slide_viewer_screen.h"

#include "core/async_tasks.h"
#include "core/programming_error.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/viewers/viewer_texts.h"
#include "screens/viewers/viewer_title_bar.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/spinner.h"
#include "ui/kit/swipe_tracker.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr int slideBarHeight = 52;
constexpr double thumbWidth = 200;
constexpr int thumbGap = 12;
constexpr int thumbSide = 16;
constexpr int thumbBottom = 20;
constexpr int presentHintMs = 4000;

// The opener used when the options give none. What it throws is caught by openOn, which then shows
// the failure page, or by showGrid, which opens no sheet.
QCoro::Task<std::shared_ptr<SlideSource>> openPdfSlides(QPointer<QWidget> context, QString pdf)
{
    if (!context || !AppScope::find(context)) {
        throw ProgrammingError(QStringLiteral("no window"));
    }
    auto result = co_await PdfSlideSource::open(AppScope::of(context).pdf(), std::move(pdf));
    co_return result;
}

// The coroutine's own reference keeps the source alive until its disposal has finished. Null is
// accepted, so callers can pass a source that was not opened.
QCoro::Task<void> disposeSlides(std::shared_ptr<SlideSource> source)
{
    if (source) {
        co_await source->dispose();
    }
}

// One tile of the thumbnail sheet: the slide on white, framed in the accent
// colour when it is the current one, its number on a dark pill at the
// bottom start corner.
class SlideThumbTile : public QPushButton {
public:
    SlideThumbTile(int number, bool current) : _number(number), _current(current)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setThumbnail(QImage image)
    {
        _image = std::move(image);
        update();
    }
    bool hasThumbnail() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        p.fillRect(box, Qt::white);
        if (!_image.isNull()) {
            p.drawImage(box, _image);
        }
        const OrvelColors& colors = kit::colorsFor(this);
        // A pen is centred on its path, so the frame is drawn half a line inside the box: a 3
        // pixel line is inset by 1.5 and stays whole at the tile's edge. Keyboard focus gets the
        // same frame as the current slide.
        const double line = _current || hasFocus() ? 3 : 1;
        p.setPen(QPen(_current || hasFocus() ? colors.accent : colors.stroke, line));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2));

        QFont font = this->font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        const QString number = QString::number(_number);
        const QFontMetricsF metrics(font);
        const double pillHeight = 18;
        // The width is at least the height, so a narrow number gives a circle: an advance of 5
        // plus 12 makes 17, which is raised to 18.
        const double pillWidth = std::max(pillHeight, metrics.horizontalAdvance(number) + 12);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double inset = 4;
        const QRectF pill(rtl ? box.right() - inset - pillWidth : box.left() + inset, box.bottom() - inset - pillHeight,
                          pillWidth, pillHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 166));
        p.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, number);
    }

private:
    int _number;
    bool _current;
    QImage _image;
};

// The thumbnails in rows as wide as the sheet lets them be: as many columns
// as tiles of at most 200 fit, the tiles sharing the room left between the
// margins, so no tile is cut at the sheet's edge.
class SlideThumbGrid : public QWidget {
public:
    // The aspect is a divisor in tileSizeFor. Zero, negative, infinite and NaN values all fail
    // this test and become 16:9.
    explicit SlideThumbGrid(double aspect) : _aspect(aspect > 0 && std::isfinite(aspect) ? aspect : 16.0 / 9.0)
    {
        setObjectName(QStringLiteral("SlideThumbGrid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The grid becomes the tile's parent and owner. The tile is placed only in resizeEvent, so
    // tiles are added before the grid gets its size.
    void add(SlideThumbTile* tile)
    {
        tile->setParent(this);
        _tiles.append(tile);
    }

    int columnsFor(int width) const
    {
        const double room = std::max(1, width - 2 * thumbSide);
        // Rounding up prefers one more, narrower column. Width 656 leaves room 624, and 624 / 212
        // gives 3 columns; width 700 leaves 668, which gives 4.
        return std::max(1, int(std::ceil(room / (thumbWidth + thumbGap))));
    }

    QSize tileSizeFor(int width) const
    {
        const int columns = columnsFor(width);
        const double room = std::max(1, width - 2 * thumbSide);
        // The gaps are taken off before the room is shared. Width 700 has 4 columns and 3 gaps, so
        // a tile is (668 - 36) / 4 = 158 wide. The cast below rounds down, so a row does not
        // outgrow the room.
        const double tileWidth = std::max(1.0, (room - (columns - 1) * thumbGap) / columns);
        return QSize(int(tileWidth), std::max(1, int(std::lround(tileWidth / _aspect))));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const int columns = columnsFor(width);
        // Division rounded up: 7 tiles in 3 columns are (7 + 2) / 3 = 3 rows. With no tiles there
        // are 0 rows and only the bottom margin is left.
        const int rows = int((_tiles.size() + columns - 1) / columns);
        return rows * tileSizeFor(width).height() + std::max(0, rows - 1) * thumbGap + thumbBottom;
    }

    QSize sizeHint() const override
    {
        // This comes to 656, the width at which columnsFor gives three columns and a tile is
        // exactly 200 wide.
        const int width = 3 * int(thumbWidth) + 2 * thumbGap + 2 * thumbSide;
        return QSize(width, heightForWidth(width));
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Columns and tile size come from the same functions as heightForWidth, so the height
        // asked for matches the rows placed here.
        const int columns = columnsFor(width());
        const QSize tile = tileSizeFor(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (qsizetype i = 0; i < _tiles.size(); ++i) {
            const int column = int(i % columns);
            const int row = int(i / columns);
            const int x = thumbSide + column * (tile.width() + thumbGap);
            // Right to left mirrors the position: at width 656 the first tile, 200 wide, stands at
            // 656 - 16 - 200 = 440.
            const QRect place(rtl ? width() - x - tile.width() : x, row * (tile.height() + thumbGap), tile.width(),
                              tile.height());
            _tiles[i]->setGeometry(place);
        }
    }

private:
    double _aspect;
    QList<SlideThumbTile*> _tiles;
};

} // namespace

// Presentation mode's own window: full screen, black, nothing but the slide
// area (taken from the screen while it is shown) and a passing hint. Its
// keys move as the screen's do; Escape or closing it leaves presentation mode.
class SlidePresentation : public QWidget {
public:
    // The window has no parent, so nothing deletes it on its own; applyPresentation does that. It
    // reads the screen's private state and calls back into it, so the screen has to outlive its
    // use.
    SlidePresentation(SlideViewerScreen* screen, QWidget* area)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), _screen(screen)
    {
        setObjectName(QStringLiteral("SlidePresentation"));
        setWindowTitle(screen->_options.title);
        setLayoutDirection(screen->layoutDirection());
        setFocusPolicy(Qt::StrongFocus);
        auto* column = kit::column(this, {}, 0);
        // Adding the area to this layout takes it out of the screen's stack and makes this window
        // its parent.
        column->addWidget(area);
        area->show(); // the screen's stack had it shown or hidden as one of its pages
        const QString text = catalogueOf(screen)->viewerPresentHint();
        _hint = new PlainLabel(text, this);
        _hint->setObjectName(QStringLiteral("SlidePresentHint"));
        _hint->setAlignment(Qt::AlignCenter);
        _hint->setFont(kit::fontOf(kit::bodyStyle(screen), text));
        _hint->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(48, 48, 48, 220);"
                                            " border-radius: 8px; padding: 10px 18px; }"));
        // Clicks on the hint reach the slide area beneath it, so a tap there still turns the
        // slide.
        _hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The hint is the timer's context object, so nothing fires if the window is gone within
        // the four seconds.
        QTimer::singleShot(presentHintMs, _hint, &QWidget::hide);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }

    void resizeEvent(QResizeEvent*) override
    {
        _hint->adjustSize();
        const QSize size = _hint->size().boundedTo(this->size());
        _hint->setGeometry((width() - size.width()) / 2, height() - size.height() - 32, size.width(), size.height());
        _hint->raise();
    }

    // The slide area has the focus but handles no keys itself, so they travel up to this window.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            _screen->setPresent(false);
            return;
        }
        if (!_screen->stepByKey(event->key())) {
            QWidget::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The close is refused while presenting, because the slide area still belongs to this
        // window. setPresent(false) takes it back, then hides the window and has it deleted later;
        // hiding sends no close event, so this does not run a second time.
        if (_screen->_present) {
            event->ignore();
            _screen->setPresent(false);
        }
    }

private:
    SlideViewerScreen* _screen;
    QLabel* _hint;
};

// The slide in view: a white box of the slide's aspect, centred, zoomable.
class SlideArea : public QWidget {
public:
    explicit SlideArea(SlideViewerScreen* screen) : _screen(screen)
    {
        setObjectName(QStringLiteral("SlideArea"));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!_screen->_source || _screen->count() == 0) {
            return;
        }
        const QRectF box = _screen->slideBox();
        const double zoom = _screen->_zoom;
        // The box is scaled about its centre and then shifted by the pan. A box of 800 by 450
        // centred at (500, 300) is drawn at zoom 2 as 1600 by 900 from (-300, -150).
        QRectF shown(box.center() - QPointF(box.width() * zoom / 2, box.height() * zoom / 2) + _screen->_pan,
                     QSizeF(box.width() * zoom, box.height() * zoom));
        if (!_screen->_present) {
            QColor shade(0, 0, 0, 51);
            // Four rectangles from the widest to the narrowest, with alpha 12, 24, 36 and 48. They
            // overlap, so the shadow darkens towards the slide; the 2 pixel shift moves it
            // downwards.
            for (int i = 4; i >= 1; --i) {
                shade.setAlpha(12 * (5 - i));
                p.fillRect(shown.adjusted(-i, -i + 2, i, i + 2), shade);
            }
        }
        p.fillRect(shown, Qt::white);
        // The width is in device pixels and leaves the zoom out, so zooming enlarges the picture
        // at hand and starts no new render. A box 800 wide at ratio 2 asks for 1600; one 1920 wide
        // asks for 3840 and gets 2400.
        const int width = std::clamp(int(std::lround(devicePixelRatioF() * box.width())), 600, 2400);
        // The first paint of a slide at this width starts its render and shows the spinner.
        // renderOn repaints the area when it ends, and that paint finds the same entry done. A
        // null image then means that the render failed or its bytes could not be decoded.
        const std::shared_ptr<SlideViewerScreen::Render> render = _screen->renderFor(_screen->_index, width);
        if (!render->done) {
            paintSpinner(p, QRectF(shown.center() - QPointF(11, 11), QSizeF(22, 22)), 2.5, QColor(150, 150, 150), 0);
        } else if (render->image.isNull()) {
            paintKitIcon(p, KitIcon::brokenImage, QRectF(shown.center() - QPointF(16, 16), QSizeF(32, 32)),
                         QColor(190, 190, 190));
        } else {
            p.drawImage(shown, render->image);
        }
    }

    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            // The two factors undo each other, 1.25 * 0.8 = 1, so a step in and a step out restore
            // the zoom, short of the limits in setZoom.
            _screen->setZoom(_screen->_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
            event->accept();
            return;
        }
        // A touchpad's sideways swipe turns the slide, as a drag does.
        if (!_screen->zoomed()) {
            if (const int step = _swipe.feedWheel(event, layoutDirection() == Qt::RightToLeft)) {
                _screen->go(_screen->_index + step);
                event->accept();
                return;
            }
        }
        QWidget::wheelEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        _pressAt = event->position();
        _panAt = _screen->_pan;
        _moved = false;
        setFocus();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF delta = event->position() - _pressAt;
        // Once the pointer has gone more than 8 pixels the press stays a drag, even if it returns
        // to where it began, and its release is no tap.
        if (delta.manhattanLength() > 8) {
            _moved = true;
        }
        // A zoomed slide pans; it cannot be dragged to another slide.
        if (_screen->zoomed()) {
            // The pan is worked out from the press and not added up per event, so rounding does
            // not build up over a long drag.
            _screen->_pan = _panAt + delta;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPointF delta = event->position() - _pressAt;
        if (!_moved) {
            // tapAdvance ignores the tap outside presentation mode, so a click on the slide in the
            // normal screen only takes the focus.
            _screen->tapAdvance(event->position().x(), width());
            return;
        }
        // A swipe has to be longer than 60 pixels and more sideways than upright; shorter or
        // steeper drags do nothing.
        if (!_screen->zoomed() && std::abs(delta.x()) > 60 && std::abs(delta.x()) > std::abs(delta.y())) {
            // Dragging right by 80 gives true != false when reading left to right, so the previous
            // slide; right to left it gives true != true, so the next one.
            const bool towardsStart = (delta.x() > 0) != (layoutDirection() == Qt::RightToLeft);
            _screen->go(_screen->_index + (towardsStart ? -1 : 1));
        }
    }

private:
    SlideViewerScreen* _screen;
    QPointF _pressAt;
    QPointF _panAt;
    bool _moved = false;
    SwipeTracker _swipe;
};

PdfSlideSource::PdfSlideSource(std::shared_ptr<PdfReader> reader)
    : _reader(std::move(reader))
{
}

QCoro::Task<std::shared_ptr<SlideSource>> PdfSlideSource::open(PdfService* pdf, QString file)
{
    JobTask<std::shared_ptr<PdfReader>> opening = pdf->openReader(std::move(file));
    std::shared_ptr<PdfReader> reader = co_await std::move(opening);
    co_return std::make_shared<PdfSlideSource>(std::move(reader));
}

int PdfSlideSource::count() const
{
    // The larger of the two numbers counts, so there may be slides without an entry in pages;
    // aspect() gives those 16:9.
    return std::max(_reader->info().pageCount, int(_reader->info().pages.size()));
}

double PdfSlideSource::aspect(int slide) const
{
    const auto& pages = _reader->info().pages;
    if (slide >= 0 && slide < pages.size() && pages[slide].width > 0 && pages[slide].height > 0) {
        const double aspect = displayAspect(pages[slide].rotation, pages[slide].height, pages[slide].width);
        // slideBox divides by the aspect, so only a finite, positive value leaves this function.
        if (std::isfinite(aspect) && aspect > 0) {
            return aspect;
        }
    }
    return 16.0 / 9.0;
}

QCoro::Task<std::optional<QByteArray>> PdfSlideSource::render(int slide, int width)
{
    JobTask<std::optional<QByteArray>> rendering = _reader->renderPage(slide, width);
    auto result = co_await std::move(rendering);
    co_return result;
}

QCoro::Task<void> PdfSlideSource::dispose()
{
    JobTask<void> disposing = _reader->dispose();
    co_await std::move(disposing);
}

SlideViewerScreen::SlideViewerScreen(SlideViewerOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("SlideViewerScreen"));
    if (!_options.opener) {
        _options.opener = &openPdfSlides;
    }
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {}, 0);
    _bar = new ViewerTitleBar(_options.title);
    column->addWidget(_bar);
    auto* body = new QWidget;
    _body = new QStackedLayout(body);
    auto* spinning = new QWidget;
    auto* centred = new QVBoxLayout(spinning);
    centred->addStretch(1);
    centred->addWidget(new Spinner(32, 3, kit::roles(this).quiet), 0, Qt::AlignCenter);
    centred->addStretch(1);
    _spinner = spinning;
    _body->addWidget(_spinner);
    auto* failed = new PlainLabel(l10n->viewerOfficeFailed());
    failed->setObjectName(QStringLiteral("SlideViewerFailed"));
    failed->setAlignment(Qt::AlignCenter);
    failed->setWordWrap(true);
    whenLanguageChanges(failed, [failed] { failed->setText(catalogueOf(failed)->viewerOfficeFailed()); });
    _failed = failed;
    _body->addWidget(_failed);
    _area = new SlideArea(this);
    _body->addWidget(_area);
    // What the screen shows while its slide stands in the presentation window.
    _away = new QWidget;
    _body->addWidget(_away);
    column->addWidget(body, 1);

    _slideBar = new QWidget;
    _slideBar->setObjectName(QStringLiteral("SlideBar"));
    _slideBar->setFixedHeight(slideBarHeight);
    auto* row = kit::row(_slideBar, {12, 6, 12, 6});
    row->addStretch(1);
    _previous = new RoundIconButton(KitIcon::chevronBack, l10n->viewerPreviousSlide(), [this] { go(_index - 1); }, false, 36);
    _previous->setObjectName(QStringLiteral("SlidePrevious"));
    keepTooltip(_previous, [](const AppLocalizations& l) { return l.viewerPreviousSlide(); });
    _counter = new QPushButton;
    _counter->setObjectName(QStringLiteral("SlideCounter"));
    _counter->setProperty("orvelButton", QStringLiteral("text"));
    _counter->setLayoutDirection(Qt::LeftToRight);
    QFont bold = _counter->font();
    bold.setBold(true);
    _counter->setFont(bold);
    connect(_counter, &QAbstractButton::clicked, this, [this] { unawaited(showGrid(), QStringLiteral("slide grid")); });
    _next = new RoundIconButton(KitIcon::chevronForward, l10n->viewerNextSlide(), [this] { go(_index + 1); }, false, 36);
    _next->setObjectName(QStringLiteral("SlideNext"));
    keepTooltip(_next, [](const AppLocalizations& l) { return l.viewerNextSlide(); });
    row->addWidget(_previous);
    row->addWidget(_counter);
    row->addWidget(_next);
    row->addStretch(1);
    column->addWidget(_slideBar);
    if (_options.bottomBar) {
        column->addWidget(_options.bottomBar);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Last, because refresh() touches all the widgets made above. With no source yet it selects
    // the spinner, hides the slide bar and passes the caller's actions no leading buttons.
    refresh();
}

SlideViewerScreen::~SlideViewerScreen()
{
    // The slide area belongs to the presentation window at this moment. Taking it back lets it go
    // with the screen and gets the window deleted. applyPresentation is called directly, since
    // setPresent would also refresh and focus a widget that is being destroyed.
    if (_present) {
        applyPresentation(false);
    }
    // Disposal outlives the screen, so each source is moved into a coroutine that holds it to the
    // end. A render still running has a reference of its own.
    unawaited(disposeSlides(std::move(_source)), QStringLiteral("SlideViewerScreen.dispose"));
    unawaited(disposeSlides(std::move(_thumbSource)), QStringLiteral("SlideViewerScreen.dispose thumbs"));
}

int SlideViewerScreen::count() const
{
    return _source ? _source->count() : 0;
}

void SlideViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The source is opened once, however often the screen is shown; a failed opening is not tried
    // again from here.
    if (_opened) {
        return;
    }
    _opened = true;
    if (Route* route = Route::of(this)) {
        // The route keeps this function, so it reaches the screen through a QPointer.
        QPointer<SlideViewerScreen> self(this);
        // Back in presentation mode leaves it and keeps the screen.
        route->setBackStep([self] {
            if (self && self->_present) {
                self->setPresent(false);
                return true;
            }
            return false;
        });
    }
    unawaited(openOn(this), QStringLiteral("SlideViewerScreen.open"));
}

QCoro::Task<void> SlideViewerScreen::openOn(QPointer<SlideViewerScreen> self)
{
    std::shared_ptr<SlideSource> source;
    std::exception_ptr error;
    try {
        // QCoro tasks run at once up to their first suspension, so self is still set here. The
        // opener is copied because its captures have to stay alive while it works, even if the
        // screen goes.
        auto opener = self->_options.opener;
        const QString pdf = self->_options.pdf;
        QCoro::Task<std::shared_ptr<SlideSource>> opening = opener(QPointer<QWidget>(self.data()), pdf);
        source = co_await std::move(opening);
    } catch (...) {
        error = std::current_exception();
    }
    // The screen closed while the source was opening. Nobody else owns the source, so it is
    // disposed of here; after an error it is null, which disposeSlides accepts.
    if (!self) {
        unawaited(disposeSlides(std::move(source)), QStringLiteral("SlideViewerScreen.late source"));
        co_return;
    }
    self->_source = std::move(source);
    self->_error = error;
    self->refresh();
}

QRectF SlideViewerScreen::slideBox() const
{
    const double margin = _present ? 0 : 24;
    const double roomW = std::max(1.0, _area->width() - margin);
    const double roomH = std::max(1.0, _area->height() - margin);
    const double aspect = _source && count() > 0 ? _source->aspect(_index) : 16.0 / 9.0;
    // The largest box of the slide's aspect that fits. An area of 1024 by 600 leaves 1000 by 576;
    // at 16:9 the height would allow 1024, so the width is 1000 and the height 562.5. The lower
    // bound of 1 on the room keeps a collapsed area from giving a zero or negative box.
    const double width = std::min(roomW, roomH * aspect);
    const double height = width / aspect;
    return QRectF((_area->width() - width) / 2, (_area->height() - height) / 2, width, height);
}

// A cache in order of use, the latest at the end, keyed by slide and pixel width, so a resize that
// changes the width makes a new entry. The entry returned may still be unfinished.
std::shared_ptr<SlideViewerScreen::Render> SlideViewerScreen::renderFor(int slide, int width)
{
    for (qsizetype i = 0; i < _renders.size(); ++i) {
        if (_renders[i]->slide == slide && _renders[i]->width == width) {
            std::shared_ptr<Render> hit = _renders.takeAt(i);
            _renders.append(hit);
            return hit;
        }
    }
    // Eviction drops only the list's reference. A render still running keeps its entry and
    // finishes, but its picture is no longer found here.
    while (_renders.size() >= keptRenders) {
        _renders.removeFirst();
    }
    auto render = std::make_shared<Render>();
    render->slide = slide;
    render->width = width;
    // The entry goes into the list before its render starts, so a repaint in the meantime finds it
    // and starts no second one.
    _renders.append(render);
    unawaited(renderOn(this, _source, render), QStringLiteral("SlideViewerScreen.render"));
    return render;
}

QCoro::Task<void> SlideViewerScreen::renderOn(QPointer<SlideViewerScreen> self, std::shared_ptr<SlideSource> source,
                                              std::shared_ptr<Render> render)
{
    std::optional<QByteArray> bytes;
    try {
        if (source) {
            bytes = co_await source->render(render->slide, render->width);
        }
    } catch (...) {
        // A slide that cannot be drawn shows the broken-image mark.
    }
    // Set on failure too, or the spinner would stay. A failed entry remains in the cache and is
    // not tried again until it has been evicted.
    render->done = true;
    if (bytes) {
        render->image = QImage::fromData(*bytes);
    }
    if (self) {
        self->_area->update();
    }
}

// The keys run from the least to the most recently used entry.
QList<std::pair<int, int>> SlideViewerScreen::renderKeys() const
{
    QList<std::pair<int, int>> keys;
    for (const auto& render : _renders) {
        keys.append({render->slide, render->width});
    }
    return keys;
}

void SlideViewerScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refresh(); // the title's actions, the counter and the slide's name
    }
}

void SlideViewerScreen::refresh()
{
    const auto l10n = catalogueOf(this);
    const bool open = _source != nullptr;
    QList<QWidget*> leading;
    // Buttons are made only when setActions below will receive them. While presenting, the hidden
    // bar keeps the ones it has.
    if (open && !_present) {
        auto* grid = new RoundIconButton(KitIcon::tool, l10n->viewerSlides(), [this] {
            unawaited(showGrid(), QStringLiteral("slide grid"));
        }, false, 36);
        grid->setObjectName(QStringLiteral("SlideGridButton"));
        auto* present = new RoundIconButton(KitIcon::slideshow, l10n->viewerPresent(), [this] { setPresent(true); }, false, 36);
        present->setObjectName(QStringLiteral("SlidePresentButton"));
        leading << grid << present;
    }
    if (!_present) {
        _bar->setActions(_options.actions ? _options.actions(this, leading) : leading);
    }
    _bar->setVisible(!_present);
    _body->setCurrentWidget(_present ? _away : _error ? _failed : open ? _area : _spinner);
    _slideBar->setVisible(open && !_present);
    if (_options.bottomBar) {
        _options.bottomBar->setVisible(!_present);
    }
    const int total = count();
    _previous->setEnabled(open && _index > 0);
    _next->setEnabled(open && _index + 1 < total);
    // The index counts from 0 and the text from 1. With no slides the total is raised to 1, so the
    // counter has 1 and 1 instead of 1 and 0.
    _counter->setText(kit::asWritten(l10n->pdfViewerPageCounter(_index + 1, std::max(total, 1))));
    _area->setAccessibleName(l10n->viewerSlideSemantics(_index + 1, std::max(total, 1)));
    _area->update();
    update();
}

void SlideViewerScreen::go(int slide)
{
    // Steps past either end are dropped here, so callers pass _index - 1 or count() - 1 unchecked,
    // even with no source, when the latter is -1.
    if (slide < 0 || slide >= count() || slide == _index) {
        return;
    }
    _index = slide;
    _zoom = 1.0;
    _pan = {};
    refresh();
}

void SlideViewerScreen::setZoom(double zoom)
{
    _zoom = std::clamp(zoom, 1.0, 4.0);
    // At zoom 1 dragging no longer pans, so a leftover pan would leave the slide off centre with
    // no way to drag it back.
    if (_zoom <= 1.0) {
        _pan = {};
    }
    _area->update();
}

void SlideViewerScreen::tapAdvance(double x, double width)
{
    if (!_present) {
        return;
    }
    const bool left = x < width / 3;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The left third goes back and the rest goes on; right to left this is reversed. At width 900,
    // x = 200 gives left = true: left to right that is the previous slide, right to left the next
    // one.
    go(left == rtl ? _index + 1 : _index - 1);
}

// Moves the slide area between the two windows and leaves _present alone; setPresent sets the flag
// and refreshes afterwards.
void SlideViewerScreen::applyPresentation(bool on)
{
    if (on) {
        // A window of its own: the main window keeps its menu bar, rail and
        // tabs, and the slide gets the whole screen the main window is on.
        auto* presentation = new SlidePresentation(this, _area);
        _presentation = presentation;
        // The screen and geometry are set before the window is shown, so that it opens on the main
        // window's display.
        if (QScreen* screen = this->screen()) {
            presentation->setScreen(screen);
            presentation->setGeometry(screen->geometry());
        }
        presentation->showFullScreen();
        presentation->raise();
        presentation->activateWindow();
        _area->setFocus();
        return;
    }
    if (!_presentation) {
        return;
    }
    QWidget* presentation = _presentation;
    _presentation = nullptr;
    // The area returns to the stack before the window is deleted, since the window would delete
    // its children with it. It is now the last page, which does no harm because refresh() selects
    // pages by widget.
    _body->addWidget(_area);
    presentation->hide();
    // Deleted later and not at once: this call can come from the window's own key or close
    // handler, which is still running.
    presentation->deleteLater();
    if (window() != this) {
        window()->activateWindow();
    }
}

void SlideViewerScreen::setPresent(bool on)
{
    if (on == _present) {
        return;
    }
    // Before refresh(), which selects the area in the stack when presentation ends and so needs it
    // back there.
    applyPresentation(on);
    _present = on;
    _zoom = 1.0;
    _pan = {};
    refresh();
    if (!on) {
        // The focus was on the slide area in the other window. Taking it here keeps the keys
        // working in the normal screen.
        setFocus();
    }
}

// True means the key is a known one, even when go() drops the step at the first or last slide, so
// such a key is not passed on. The arrows follow the reading direction; Page Up, Page Down and
// Space do not.
bool SlideViewerScreen::stepByKey(int key)
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (key) {
    case Qt::Key_Right:
        go(_index + (rtl ? -1 : 1));
        return true;
    case Qt::Key_Left:
        go(_index + (rtl ? 1 : -1));
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        go(_index + 1);
        return true;
    case Qt::Key_PageUp:
        go(_index - 1);
        return true;
    case Qt::Key_Home:
        go(0);
        return true;
    case Qt::Key_End:
        go(count() - 1);
        return true;
    default:
        return false;
    }
}

void SlideViewerScreen::keyPressEvent(QKeyEvent* event)
{
    if (stepByKey(event->key())) {
        return;
    }
    if (event->key() == Qt::Key_Escape && _present) {
        setPresent(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> SlideViewerScreen::showGrid()
{
    if (_gridOpen || !_source) {
        co_return;
    }
    // Set before the first await, so another click while the thumbnails' source is opening does
    // not start a second sheet.
    _gridOpen = true;
    QPointer<SlideViewerScreen> self(this);
    // The thumbnails have a source of their own, opened on first use and kept for later sheets
    // until the destructor disposes of it.
    if (!_thumbSource) {
        try {
            auto opener = _options.opener;
            const QString pdf = _options.pdf;
            QCoro::Task<std::shared_ptr<SlideSource>> opening = opener(QPointer<QWidget>(this), pdf);
            std::shared_ptr<SlideSource> source = co_await std::move(opening);
            if (!self) {
                unawaited(disposeSlides(std::move(source)), QStringLiteral("SlideViewerScreen.late thumbs"));
                co_return;
            }
            _thumbSource = std::move(source);
        } catch (...) {
            // No sheet opens on a failure. The flag is cleared and _thumbSource is still null, so
            // the next click tries again.
            if (self) {
                self->_gridOpen = false;
            }
            co_return;
        }
    }
    const int total = _thumbSource->count();
    const auto l10n = catalogueOf(this);
    QDialog* sheet = makeSheet(this, l10n->viewerSlides());
    sheet->setObjectName(QStringLiteral("SlideThumbnails"));
    _sheet = sheet;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("SlideThumbScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(int(window()->height() * 0.5));
    auto* tiles = new SlideThumbGrid(_thumbSource->aspect(0));
    // Shared by the tiles' click handlers and this coroutine, so it stays valid whichever ends
    // first; -1 means that no tile was chosen.
    auto chosen = std::make_shared<int>(-1);
    // Thumbnails are rendered for a 200 wide tile in device pixels, 400 at ratio 2, and scaled to
    // the tile's real size when painted.
    const int dpiWidth = int(std::lround(devicePixelRatioF() * thumbWidth));
    std::shared_ptr<SlideSource> thumbs = _thumbSource;
    for (int i = 0; i < total; ++i) {
        auto* tile = new SlideThumbTile(i + 1, i == _index);
        tile->setObjectName(QStringLiteral("SlideThumb%1").arg(i));
        tile->setAccessibleName(l10n->viewerSlideSemantics(i + 1, total));
        connect(tile, &QPushButton::clicked, tile, [tile, chosen, i] {
            chooseIfCurrent(tile, [chosen, i] { *chosen = i; });
        });
        QPointer<SlideThumbTile> target(tile);
        // The renders are all started here without waiting, so the sheet opens with white tiles
        // that fill in as the pictures arrive. A tile whose render gives no bytes stays white.
        QCoro::connect(thumbs->render(i, dpiWidth), tile, [target](std::optional<QByteArray> bytes) {
            if (target && bytes) {
                target->setThumbnail(QImage::fromData(*bytes));
            }
        });
        tiles->add(tile);
    }
    scroll->setWidget(tiles);
    sheet->layout()->addWidget(scroll);
    QCoro::Task<int> shown = runSheet(this, sheet);
    co_await std::move(shown);
    // The screen can be destroyed while the sheet is open. From here members are reached only
    // through self; chosen is a local and still valid.
    if (!self) {
        co_return;
    }
    self->_gridOpen = false;
    // The jump waits until the sheet has ended. Choosing the current slide changes nothing, as
    // go() returns early.
    if (*chosen >= 0) {
        self->go(*chosen);
    }
}

void SlideViewerScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), _present ? QColor(Qt::black) : kit::roles(this).background);
}

} // namespace orvel
