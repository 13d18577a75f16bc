/*
 * Lets the user draw, type or import a signature and turns it into an image file with its aspect
 * ratio. Each mode has its own pane, and done() checks the input of the current one. Drawn and
 * typed signatures are rendered by a job in runDone(), while a photo is processed as soon as it is
 * picked, so done() only hands it over. These paths meet in finish(), which fills the shared
 * _result and removes the route, letting open() continue. While _busy holds a job, new work and
 * mode changes are refused. A made file belongs to the screen until it is handed over, and is
 * deleted when nobody is left to take it.
 */
#include "screens/signatures/signature_pad_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/signature_rendering.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signatures/signature_widgets.h"
#include "services/image/image_service.h"
#include "services/image/ink_painting.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"
#include "services/platform/picker_service.h"
#include "services/signatures/signature_pad_runners.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/ink_canvas.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/desktop_theme.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoroFuture>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// A tab's pane: one column in a frameless scroll area, set as its widget.
struct ScrolledPane {
    QScrollArea* scroll;
    QWidget* pane;
    QVBoxLayout* column;
};

// The pane has no parent yet. The caller fills the column and then calls scroll->setWidget(pane),
// which gives the pane to the scroll area.
ScrolledPane scrolledPane(QWidget* parent, const QString& name)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* pane = new QWidget;
    auto* column = kit::column(pane, {0, 4, 0, 4}, 10);
    return {scroll, pane, column};
}

constexpr int maxBodyWidth = 680;
// Height left under the header, in pixels, below which relayout() hides the tip and padHeightFor()
// allows a lower pad.
constexpr int compactBelow = 420;

QColor primaryOf(const QWidget* widget)
{
    return ThemeScope::of(widget).scheme.primary;
}

// The white drawing surface with its signature line.
class PadSurface : public QWidget {
public:
    explicit PadSurface(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // drawPane() gives the pad a light theme scope of its own, so the border colour is taken
        // from the parent to follow the window's theme.
        p.setPen(QPen(kit::colorsFor(parentWidget()).hairline, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 16, 16);
        // "✕", a gap of 6, then the line, 28 % of the height above the bottom.
        const double y = height() - height() * 0.28;
        QFont cross = font();
        cross.setPixelSize(18);
        p.setFont(cross);
        p.setPen(QColor::fromRgba(0xFFB8BECC));
        const QString mark = QStringLiteral("✕");
        const double markWidth = QFontMetricsF(cross).horizontalAdvance(mark);
        p.drawText(QRectF(20, y - 14, markWidth + 2, 20), Qt::AlignLeft | Qt::AlignBottom, mark);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFD5DAE3));
        // With a pad of 600 by 300 and a cross 14 wide, y is 216 and the line runs from 40 over
        // 540 pixels to 580, leaving 20 at each side of the pad. The maximum keeps the width from
        // going negative on a very narrow pad.
        p.drawRect(QRectF(20 + markWidth + 6, y, std::max(0.0, width() - 40 - markWidth - 6), 1.2));
    }
    // There is no layout here: direct child widgets, such as the canvas, are stretched over the
    // whole pad. The mask repeats the rounding of 16, so ink does not show in the cut-off corners.
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
            child->setMask(QRegion(clip.toFillPolygon().toPolygon()));
        }
    }
};

// One hand's tile: its name and the typed text (or the sample) in its hand.
class HandTile : public QAbstractButton {
public:
    HandTile(SignatureHand hand, QString label, QWidget* parent) : QAbstractButton(parent), _hand(hand)
    {
        setObjectName(QStringLiteral("hand-") + toString(hand));
        setCheckable(true);
        setText(std::move(label));
        // Read back through text(), because label was moved away in the line before.
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(104);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void show(TypedSignatureLayout layout, quint32 ink, bool sample)
    {
        _layout = std::move(layout);
        _ink = ink;
        _sample = sample;
        update();
    }
    const TypedSignatureLayout& layout() const { return _layout; }

protected:
    // Left empty so a click does not toggle the tile. refreshPreviews() sets the check from the
    // chosen hand, so clicking the selected tile cannot leave none selected.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = isChecked() ? 3 : 1;
        const QColor edge = isChecked() ? primaryOf(this) : kit::colorsFor(this).hairline;
        p.setPen(QPen(edge, border));
        p.setBrush(Qt::white);
        // Inset by half the border, so the thick frame of a selected tile (3) and the thin one (1)
        // both stay inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
        TextStyle label = kit::smallStyle(this).withColor(QColor::fromRgba(0xFF6B7280));
        kit::drawText(p, QRectF(14, 8, width() - 28, 18), text(), label, Qt::AlignLeading | Qt::AlignTop);
        // Text without any strokes stops here, before the layout's size is used as a divisor.
        if (_layout.isEmpty()) {
            return;
        }
        // The writing keeps below the hand's name and inside the card, however long.
        const QRectF area = QRectF(rect()).adjusted(18, 30, -18, -8);
        // The smaller ratio makes the writing fit both ways without distortion. The area is 104 -
        // 30 - 8 = 66 high, so a layout of 10 by 2 in an area 500 wide gets min(50, 33) = 33 and
        // is drawn 330 by 66, centred.
        const double scale = std::min(area.width() / _layout.width, area.height() / _layout.height);
        const QSizeF size(_layout.width * scale, _layout.height * scale);
        p.translate(area.center() - QPointF(size.width() / 2, size.height() / 2));
        if (_sample) {
            p.setOpacity(0.3);
        }
        paintStrokes(p, size, _layout.inkStrokes(_ink));
    }

private:
    SignatureHand _hand;
    TypedSignatureLayout _layout;
    quint32 _ink = SignaturePadScreen::blackInk;
    bool _sample = true;
};

// A round ink swatch with a tap area of 48.
class InkSwatch : public QAbstractButton {
public:
    InkSwatch(quint32 ink, QString label, QWidget* parent) : QAbstractButton(parent), _ink(ink)
    {
        setCheckable(true);
        setAccessibleName(std::move(label));
        // Uses the accessible name because label was already given up with std::move above.
        kit::setToolTipText(this, accessibleName());
        setCursor(Qt::PointingHandCursor);
        setFixedSize(48, 48);
    }
    quint32 ink() const { return _ink; }

protected:
    // As with the hand tiles, a click does not toggle: refreshControls() sets the check by
    // comparing the swatch with the current ink.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(6, 6, 36, 36);
        if (isChecked()) {
            p.setPen(QPen(primaryOf(this), 3));
            p.setBrush(Qt::NoBrush);
            // The ring's pen of 3 is centred 4.5 from the widget's edge, so it covers 3 to 6 and
            // stays inside the 48. The dot begins at 10, which leaves a gap between the two.
            p.drawEllipse(circle.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
        // A hairline keeps the black swatch visible on a dark window.
        p.setPen(QPen(kit::colorsFor(this).hairline, 1));
        p.setBrush(QColor::fromRgba(_ink));
        p.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }

private:
    quint32 _ink;
};

// The processed photo, fitted, or the prompt while there is none.
class PhotoBox : public QWidget {
public:
    explicit PhotoBox(QWidget* parent) : QWidget(parent) {}
    // An empty file name clears the picture. Whenever the image is null, paintEvent() draws the
    // prompt instead. Like the tile's show(), this sets content and not visibility.
    void show(const QString& file, const QString& prompt)
    {
        _image = file.isEmpty() ? QImage() : readPicture(file);
        _prompt = prompt;
        update();
    }
    bool hasImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::colorsFor(this).hairline, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        if (_image.isNull()) {
            kit::drawText(p, area, _prompt, kit::bodyStyle(this).withColor(QColor::fromRgba(0xFF6B7280)),
                          Qt::AlignCenter, 3);
            return;
        }
        // Scaled to the largest size that fits with its proportions kept: a picture of 800 by 400
        // in an area of 600 by 200 becomes 400 by 200, centred.
        const QSizeF fitted = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), _image);
    }

private:
    QImage _image;
    QString _prompt;
};

// Runs start in the job and keeps its image in made, for the screen to take
// once the job is done.
JobTask<void> keepImage(JobTask<SignatureImage> start, std::shared_ptr<std::optional<SignatureImage>> made)
{
    // If start throws, the next line is not reached and made stays empty, which is how runDone()
    // and processPhoto() see that there is no image.
    SignatureImage image = co_await std::move(start);
    made->emplace(std::move(image));
}

} // namespace

// Asking for photo mode when no photo is offered starts in draw mode instead. The buttons'
// handlers use the canvas, which drawPane() creates further down; that works because they run only
// on a click.
SignaturePadScreen::SignaturePadScreen(SignatureAssetType type, SignatureMode initialMode, bool offerSave,
                                       bool offerPhoto, QWidget* parent)
    : QWidget(parent), _type(type),
      _mode(offerPhoto || initialMode != SignatureMode::photo ? initialMode : SignatureMode::draw),
      _offerSave(offerSave), _offerPhoto(offerPhoto), _result(std::make_shared<std::optional<SignaturePadResult>>()),
      // The task list names the job as the header names the screen, not "Task".
      _busy(this,
            BusyState::Hooks{[this] {
                                 // Looked up each time the hook is called, so the name follows the
                                 // language in use then.
                                 const auto l10n = catalogueOf(this);
                                 return _type == SignatureAssetType::initials ? l10n->signPadTitleInitials()
                                                                              : l10n->signPadTitleSignature();
                             },
                             {},
                             {},
                             {}})
{
    setObjectName(QStringLiteral("signaturePad"));
    // Holds the catalogue for the whole constructor, since l10n is only a reference into it.
    const auto l10nHeld = catalogueOf(this);
    const AppLocalizations& l10n = *l10nHeld;
    const bool initials = type == SignatureAssetType::initials;

    auto* undo = new SignatureGlyphButton(SignatureGlyph::undo, l10n.signPadUndo(), [this] {
        // removeLast() must not be called on an empty list.
        if (!_strokes.isEmpty()) {
            _strokes.removeLast();
            _canvas->update();
            refreshControls();
        }
    });
    undo->setObjectName(QStringLiteral("signPadUndo"));
    _undo = undo;
    auto* clear = new QPushButton(kit::asWritten(l10n.signPadClear()));
    clear->setObjectName(QStringLiteral("signPadClear"));
    clear->setProperty("orvelButton", QStringLiteral("text"));
    connect(clear, &QPushButton::clicked, this, [this] {
        _strokes.clear();
        _canvas->update();
        refreshControls();
    });
    _clear = clear;

    auto* outer = kit::column(this, {}, 0);
    _header = signatureHeader(QStringLiteral("signPad"), initials ? l10n.signPadTitleInitials() : l10n.signPadTitleSignature(),
                              {undo, clear}, this);
    outer->addWidget(_header);

    auto* centring = new QHBoxLayout;
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    _column = new QWidget(this);
    _column->setMaximumWidth(maxBodyWidth);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // With stretches of 1, 100 and 1 the column takes nearly all the width up to its maximum;
    // beyond that the rest is shared between the two sides.
    centring->addWidget(_column, 100);
    centring->addStretch(1);
    outer->addLayout(centring, 1);

    auto* column = kit::column(_column, {16, 0, 16, 12}, 8);
    column->addWidget(modeSwitch());
    // The positions must match the integer values of SignatureMode, because setMode() shows the
    // pane whose index equals the mode.
    _panes[0] = drawPane();
    _panes[1] = typePane();
    _panes[2] = photoPane();
    for (QWidget* pane : _panes) {
        column->addWidget(pane, 1);
    }
    // _save stays null when saving is not offered, so refreshControls() and finish() test it
    // before use.
    if (_offerSave) {
        _save = new QCheckBox(kit::asWritten(l10n.signPadSaveForNext()), _column);
        _save->setObjectName(QStringLiteral("signPadSave"));
        _save->setChecked(true);
        _save->setMinimumHeight(40);
        column->addWidget(_save);
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    const std::pair<quint32, QString> inks[] = {{blackInk, l10n.signPadInkBlack()}, {blueInk, l10n.signPadInkBlue()}};
    for (const auto& [color, label] : inks) {
        auto* swatch = new InkSwatch(color, label, _column);
        swatch->setObjectName(color == blackInk ? QStringLiteral("signPadInkBlack") : QStringLiteral("signPadInkBlue"));
        connect(swatch, &QAbstractButton::clicked, this, [this, color = color] { setInk(color); });
        actions->addWidget(swatch);
        _swatches.append(swatch);
    }
    actions->addStretch(1);
    _useThis = new PrimaryButton(l10n.signPadUseThis(), [this] { done(); }, KitIcon::checkCircle, false, std::nullopt, _column);
    _useThis->setObjectName(QStringLiteral("signPadUseThis"));
    actions->addWidget(_useThis);
    column->addLayout(actions);

    connect(&_busy, &BusyState::busyChanged, this, [this] { refreshControls(); });
    // These calls come last because they touch the panes, swatches and buttons made above. The
    // previews go first: they set which tile is checked, and refreshControls(), reached through
    // setMode(), reads that for the accessible description.
    refreshPreviews();
    setMode(_mode);
}

SignaturePadScreen::~SignaturePadScreen()
{
    // An imported photo that was not used has no one else to remove it.
    if (!_processed.isEmpty() && !(*_result && (*_result)->file == _processed)) {
        // Once finish() has handed the photo over, _result names the same file and it is kept for
        // whoever called open(). If a photo was processed but a drawn or typed signature was used
        // in the end, the file names differ and the photo is deleted.
        deleteQuietlyNow(_processed);
    }
}

// Each entry carries the integer value of its mode, which the callback turns back into a
// SignatureMode for setMode().
QWidget* SignaturePadScreen::modeSwitch()
{
    const auto l10nHeld = catalogueOf(this);
    const AppLocalizations& l10n = *l10nHeld;
    SegmentTrack::Entries entries = {{int(SignatureMode::draw), l10n.signPadModeDraw()},
                                     {int(SignatureMode::type), l10n.signPadModeType()}};
    if (_offerPhoto) {
        entries.append({int(SignatureMode::photo), l10n.signPadModePhoto()});
    }
    _modes = new SegmentTrack(int(_mode), entries, [this](QVariant value) { setMode(SignatureMode(value.toInt())); }, 40,
                              QString(), _column);
    _modes->setObjectName(QStringLiteral("signPadMode"));
    return _modes;
}

QWidget* SignaturePadScreen::drawPane()
{
    auto* pane = new QWidget(_column);
    pane->setObjectName(QStringLiteral("signPadDrawPane"));
    auto* column = kit::column(pane, {}, 8);
    _tip = new PlainLabel(catalogueOf(this)->signPadTip(), pane);
    _tip->setObjectName(QStringLiteral("signPadTip"));
    _tip->setWordWrap(true);
    column->addWidget(_tip);
    _pad = new PadSurface(pane);
    _pad->setObjectName(QStringLiteral("signPadSurface"));
    // The pad is paper-white in both themes, so its ink keeps its own colour.
    new ThemeScope(_pad, buildDesktopTheme(Brightness::light));
    const bool initials = _type == SignatureAssetType::initials;
    // The canvas works on _strokes itself through the pointer. Undo and clear can therefore change
    // the list directly and only have to ask for a repaint.
    _canvas = new InkCanvas(&_strokes,
                            [this, initials] {
                                // Describes the pen with the ink chosen at the time of the call.
                                // setInk() leaves _strokes alone, so strokes already drawn keep
                                // their colour and one drawing can hold both inks.
                                InkStroke stroke;
                                stroke.color = _ink;
                                stroke.highlighter = false;
                                // Initials get a pen about 1.7 times as wide as a full signature,
                                // 0.012 against 0.007.
                                stroke.width = initials ? 0.012 : 0.007;
                                return stroke;
                            },
                            [this] { refreshControls(); }, {}, _pad);
    _canvas->setObjectName(QStringLiteral("signPadCanvas"));
    column->addWidget(_pad, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return pane;
}

QWidget* SignaturePadScreen::typePane()
{
    const auto l10nHeld = catalogueOf(this);
    const AppLocalizations& l10n = *l10nHeld;
    const auto [scroll, pane, column] = scrolledPane(_column, QStringLiteral("signPadTypePane"));
    _typed = new QLineEdit(pane);
    _typed->setObjectName(QStringLiteral("signPadTypeField"));
    _typed->setMaxLength(40);
    _typed->setMinimumHeight(44);
    const QString label = _type == SignatureAssetType::initials ? l10n.signPadTypeLabelInitials() : l10n.signPadTypeLabel();
    _typed->setPlaceholderText(label);
    _typed->setAccessibleName(label);
    // Each edit lays out the text again in all the hands, so the tiles preview what is being
    // typed.
    connect(_typed, &QLineEdit::textChanged, this, [this] { refreshPreviews(); });
    connect(_typed, &QLineEdit::returnPressed, this, [this] { done(); });
    column->addWidget(_typed);
    auto* heading = new PlainLabel(l10n.signPadTypeStyles(), pane);
    heading->setObjectName(QStringLiteral("signPadTypeStyles"));
    column->addWidget(heading);
    // Keep this order the same as signatureHands(): refreshPreviews() pairs the tile at position i
    // with the hand at position i.
    const std::pair<SignatureHand, QString> hands[] = {{SignatureHand::script, l10n.signPadStyleScript()},
                                                       {SignatureHand::formal, l10n.signPadStyleFormal()},
                                                       {SignatureHand::italic, l10n.signPadStyleItalic()}};
    for (const auto& [hand, name] : hands) {
        auto* tile = new HandTile(hand, name, pane);
        connect(tile, &QAbstractButton::clicked, this, [this, hand = hand] { setHand(hand); });
        column->addWidget(tile);
        _handTiles.append(tile);
    }
    column->addStretch(1);
    scroll->setWidget(pane);
    return scroll;
}

// Built even when no photo is offered, because relayout() and refreshControls() use the box and
// the gallery button without a null test. In that case setMode() refuses the mode, so the pane
// stays hidden.
QWidget* SignaturePadScreen::photoPane()
{
    const auto l10nHeld = catalogueOf(this);
    const AppLocalizations& l10n = *l10nHeld;
    const auto [scroll, pane, column] = scrolledPane(_column, QStringLiteral("signPadPhotoPane"));
    auto* tip = new PlainLabel(l10n.signPadPhotoTip(), pane);
    tip->setWordWrap(true);
    column->addWidget(tip);
    auto* box = new PhotoBox(pane);
    box->setObjectName(QStringLiteral("signPadPhotoBox"));
    box->show(QString(), l10n.signPadPhotoPick());
    _photoBox = box;
    column->addWidget(box);
    _gallery = new QPushButton(kit::asWritten(l10n.signPadPhotoGallery()), pane);
    _gallery->setObjectName(QStringLiteral("signPadPhotoGallery"));
    _gallery->setMinimumHeight(40);
    connect(_gallery, &QPushButton::clicked, this, [this] { unawaited(pickPhoto(this), QStringLiteral("signature pad photo")); });
    column->addWidget(_gallery, 0, Qt::AlignLeading);
    column->addStretch(1);
    scroll->setWidget(pane);
    return scroll;
}

// Takes the room for the controls around the pad off the height and clamps the rest. With saving
// offered, 500 gives 500 - 56 - 64 - 56 - 40 = 284, and 700 gives 484, cut to 420. A compact 400
// does not reserve the tip's 40 and gives 224; at 250 the result would be 74, so the lower limit
// of 100 applies.
int SignaturePadScreen::padHeightFor(int availableHeight, bool offerSave)
{
    const bool compact = availableHeight < compactBelow;
    const int height = availableHeight - (offerSave ? 56 : 0) - 64 - 56 - (compact ? 0 : 40);
    return compact ? std::clamp(height, 100, 420) : std::clamp(height, 160, 420);
}

void SignaturePadScreen::relayout()
{
    // The size hint is used because it does not depend on the layout having placed the header
    // already.
    const int available = height() - (_header ? _header->sizeHint().height() : 0);
    _compact = available < compactBelow;
    // The 32 are the column's side margins of 16 each. A window 1000 wide gives 680 - 32 = 648;
    // the maximum in the next line keeps the pad at least 1 wide in a tiny window.
    const int width = std::min(maxBodyWidth, this->width()) - 32;
    _padSize = QSize(std::max(1, width), padHeightFor(available, _offerSave));
    // A fixed size keeps the pad equal to _padSize, which doneDrawn() sends along as the size the
    // strokes were drawn on.
    _pad->setFixedSize(_padSize);
    _tip->setVisible(!_compact);
    _photoBox->setFixedHeight(_padSize.height());
}

void SignaturePadScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SignaturePadScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        update();
    }
}

void SignaturePadScreen::setMode(SignatureMode mode)
{
    // A refused change still has to reset the track, whose own selection may already have moved to
    // the segment that was tapped.
    if (_busy.busy() || (mode == SignatureMode::photo && !_offerPhoto)) {
        _modes->setSelected(int(_mode));
        return;
    }
    _mode = mode;
    _modes->setSelected(int(mode));
    // Exactly one pane is visible at a time; the others keep their content, so switching back
    // loses neither strokes nor text.
    for (int i = 0; i < 3; ++i) {
        _panes[i]->setVisible(i == int(mode));
    }
    _undo->setVisible(mode == SignatureMode::draw);
    _clear->setVisible(mode == SignatureMode::draw);
    refreshControls();
}

void SignaturePadScreen::setHand(SignatureHand hand)
{
    _hand = hand;
    refreshPreviews();
}

void SignaturePadScreen::setInk(quint32 ink)
{
    // Choosing the current ink again stops here, which avoids processing the photo again for the
    // same result.
    if (ink == _ink) {
        return;
    }
    _ink = ink;
    refreshPreviews();
    refreshControls();
    // The ink is part of the photo request, so a picked photo has to be processed again from its
    // source. Typed text only needs the new previews above.
    if (_mode == SignatureMode::photo && !_source.isEmpty()) {
        unawaited(processPhoto(this), QStringLiteral("signature pad photo"));
    }
}

// Indexes by the integer value of the hand, while refreshPreviews() fills the slots by tile
// position, so the two orders have to agree.
const TypedSignatureLayout& SignaturePadScreen::previewOf(SignatureHand hand) const
{
    return _previews.at(std::size_t(hand));
}

void SignaturePadScreen::refreshPreviews()
{
    const QString text = _typed ? _typed->text() : QString();
    // Only spaces count as blank too. The tiles then show a sample name, marked as a sample so it
    // is painted faintly; otherwise the text is laid out as typed, without trimming.
    const bool blank = text.trimmed().isEmpty();
    for (int i = 0; i < _handTiles.size(); ++i) {
        const SignatureHand hand = signatureHands().at(i);
        _previews.at(std::size_t(i)) = layoutTypedSignature(blank ? QStringLiteral("Jane Doe") : text, hand);
        auto* tile = static_cast<HandTile*>(_handTiles.at(i));
        tile->setChecked(hand == _hand);
        tile->show(_previews.at(std::size_t(i)), _ink, blank);
    }
}

// Brings the controls in line with the strokes, the ink and the busy state. It is called after
// each of these changes, so a new control that depends on them belongs here.
void SignaturePadScreen::refreshControls()
{
    const bool busy = _busy.busy();
    const bool hasStrokes = !_strokes.isEmpty();
    _undo->setEnabled(hasStrokes);
    _clear->setEnabled(hasStrokes);
    _modes->setEnabled(!busy);
    if (_save) {
        _save->setEnabled(!busy);
    }
    _gallery->setEnabled(!busy);
    _useThis->setEnabled(!busy);
    _useThis->setBusy(busy);
    for (QWidget* swatch : _swatches) {
        // The cast relies on the constructor putting nothing but InkSwatch objects into _swatches;
        // the same holds for the hand tiles, which typePane() adds.
        auto* button = static_cast<InkSwatch*>(swatch);
        button->setChecked(button->ink() == _ink);
        button->setAccessibleDescription(button->isChecked() ? QStringLiteral("selected") : QString());
    }
    for (QWidget* tile : _handTiles) {
        tile->setAccessibleDescription(static_cast<HandTile*>(tile)->isChecked() ? QStringLiteral("selected") : QString());
    }
}

void SignaturePadScreen::done()
{
    // Needed although the button is disabled while busy, because Return in the text field also
    // leads here.
    if (_busy.busy()) {
        return;
    }
    switch (_mode) {
    case SignatureMode::draw: doneDrawn(); break;
    case SignatureMode::type: doneTyped(); break;
    case SignatureMode::photo:
        if (_processed.isEmpty()) {
            showSnack(this, catalogueOf(this)->signPadPhotoFirst());
            return;
        }
        // The image was already made by processPhoto(), so no job is needed. The false is a
        // placeholder, as finish() sets the save choice.
        finish(SignaturePadResult{_processedAspect, _processed, false});
        break;
    }
}

void SignaturePadScreen::doneDrawn()
{
    if (_strokes.isEmpty()) {
        showSnack(this, catalogueOf(this)->signPadSignFirst());
        return;
    }
    AppServices* services = &AppScope::of(this);
    StorageService* storage = services->storage();
    ImageService* images = services->images();
    // The request holds its own copy of the strokes and the lambda captures only services and
    // request. The job therefore does not read the screen, which may be edited or closed while it
    // runs.
    DrawnSignatureRequest request;
    request.strokes = _strokes;
    request.padSize = QSizeF(_padSize);
    unawaited(runDone(this,
                      [storage, images, request](JobContext job) {
                          return runDrawnSignature(storage, images, request, std::move(job));
                      }),
              QStringLiteral("signature pad"));
}

void SignaturePadScreen::doneTyped()
{
    const QString text = _typed->text();
    if (text.trimmed().isEmpty()) {
        showSnack(this, catalogueOf(this)->signPadTypeFirst());
        return;
    }
    // Laid out from the current text and hand and not taken from the previews, which hold the
    // sample name when the field is blank.
    const TypedSignatureLayout layout = layoutTypedSignature(text, _hand);
    // Text that is not blank can still have no strokes in this hand, and then there is nothing to
    // render.
    if (layout.isEmpty()) {
        showSnack(this, catalogueOf(this)->signPadTypeNoLetters());
        return;
    }
    AppServices* services = &AppScope::of(this);
    StorageService* storage = services->storage();
    ImageService* images = services->images();
    TypedSignatureRequest request;
    request.layout = layout;
    request.ink = _ink;
    unawaited(runDone(this,
                      [storage, images, request](JobContext job) {
                          return runTypedSignature(storage, images, request, std::move(job));
                      }),
              QStringLiteral("signature pad"));
}

// Runs start as the busy job and finishes the screen with its image. self must be alive on entry,
// since it is used before the first wait; the callers pass this.
QCoro::Task<void> SignaturePadScreen::runDone(QPointer<SignaturePadScreen> self,
                                              std::function<JobTask<SignatureImage>(JobContext)> start)
{
    // Shared between this coroutine and the job, so the image has a place to go that does not
    // depend on the screen.
    auto made = std::make_shared<std::optional<SignatureImage>>();
    BusyState::ContextWork work = [start, made](JobContext job) { return keepImage(start(std::move(job)), made); };
    QCoro::Task<bool> running = self->_busy.runBusyInContext(std::move(work));
    const bool ok = co_await std::move(running);
    // When the job did not succeed or left no image, the screen stays open with its input, so the
    // user can try again.
    if (!ok || !*made) {
        co_return;
    }
    if (!self) {
        // Nobody takes the image any more.
        deleteQuietlyNow((*made)->file);
        co_return;
    }
    self->finish(SignaturePadResult{(*made)->aspect, (*made)->file, false});
}

void SignaturePadScreen::finish(const SignaturePadResult& made)
{
    SignaturePadResult result = made;
    // Saving needs both the offer and the ticked box; the null test in the middle protects the
    // last call when there is no box.
    result.save = _offerSave && _save && _save->isChecked();
    *_result = result;
    // The result must be stored before the route is removed, as that lets open() go on and read
    // it.
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        route->navigator()->remove(route);
    }
}

QCoro::Task<void> SignaturePadScreen::pickPhoto(QPointer<SignaturePadScreen> self)
{
    // Checked before the picker opens, so no photo is chosen that could not be processed.
    // processPhoto() checks again, because a job may have started while the picker was open.
    if (!self || self->_busy.busy()) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> picking = AppScope::of(self).picker()->image();
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || !picked) {
        co_return;
    }
    // The source is remembered so that a change of ink can process the same photo again without
    // another pick.
    self->_source = *picked;
    co_await processPhoto(self);
}

// Makes the signature image from _source in the current ink and puts it in place of the earlier
// one. It does nothing while another job runs or before a photo is picked.
QCoro::Task<void> SignaturePadScreen::processPhoto(QPointer<SignaturePadScreen> self)
{
    if (!self || self->_source.isEmpty() || self->_busy.busy()) {
        co_return;
    }
    ImageService* images = AppScope::of(self).images();
    PhotoSignatureRequest request;
    // Always starts from the picked photo and not from _processed, so changes of ink do not build
    // on one another.
    request.photo = self->_source;
    request.ink = self->_ink;
    auto made = std::make_shared<std::optional<SignatureImage>>();
    BusyState::ContextWork work = [images, request, made](JobContext job) {
        return keepImage(runPhotoSignature(images, request, std::move(job)), made);
    };
    QCoro::Task<bool> running = self->_busy.runBusyInContext(std::move(work));
    const bool completed = co_await std::move(running);
    // Both are needed: a job can complete without having made an image.
    const bool ok = completed && made->has_value();
    if (!self) {
        if (*made) {
            // Nobody takes the image any more.
            deleteQuietlyNow((*made)->file);
        }
        co_return;
    }
    // Remembered before _processed is overwritten, so the old file can be deleted once the new
    // state is set. It goes after a failed run too, since _processed is empty by then.
    const QString previous = self->_processed;
    if (ok) {
        self->_processed = (*made)->file;
        self->_processedAspect = (*made)->aspect;
    } else {
        // A photo that gave no ink leaves no image behind to use.
        self->_processed.clear();
        self->_processedAspect = 1;
    }
    // The comparison protects the new image in case it was written under the same file name as the
    // old one.
    if (!previous.isEmpty() && previous != self->_processed) {
        deleteQuietlyNow(previous);
    }
    static_cast<PhotoBox*>(self->_photoBox)->show(self->_processed, catalogueOf(self)->signPadPhotoPick());
}

// Completes with nothing when there is no navigator, when the user goes back, or when context is
// gone by the time the screen closes. Otherwise the caller receives the image file and becomes
// responsible for it.
QCoro::Task<std::optional<SignaturePadResult>> SignaturePadScreen::open(QPointer<QWidget> context, SignatureAssetType type,
                                                                        SignatureMode initialMode, bool offerSave)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    const bool handedOver = SignatureVaultScreen::handedOver(context);
    // With handedOver set, neither saving nor photo import is offered, whatever offerSave says.
    auto* screen = new SignaturePadScreen(type, initialMode, offerSave && !handedOver, !handedOver);
    // A second owner of the result, taken before the wait because the screen may be destroyed when
    // its route closes.
    const auto result = screen->_result;
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QStringLiteral("/signatures/pad"), screen));
    co_await std::move(closed);
    // A drawing made for a page that closed meanwhile has no one to take it.
    if (*result && !context) {
        // The screen's destructor keeps a photo named in the result, so an unclaimed file has to
        // be deleted here.
        deleteQuietlyNow((*result)->file);
        co_return std::nullopt;
    }
    co_return *result;
}

} // namespace orvel
