/*
 * Builds and paints the parts around an editor's document: header, save pill, failure view, notice
 * and sheet background. EditorHeader keeps its options and remakes its whole row from them
 * whenever they, the language or the layout direction change, so the child pointers are good only
 * until the next rebuild. The save button is driven through setState, which alone decides whether
 * it spins, takes clicks or is disabled. Sheet buttons of each sort get their common properties
 * from dressSheetButton.
 */
#include "screens/editors/editor_chrome.h"

#include "core/exception_as.h"
#include "screens/documents/centred_row.h"
#include "services/office/doc_edit_exception.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/spinner.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

EditorSaveButton::EditorSaveButton(QString label, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("EditorSave"));
    setText(std::move(label));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action is looked up at the moment of the click, so setState can replace it without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_busy && _onTap) {
            _onTap();
        }
    });
    // Each tick adds 0.05 of a turn, so the spinner goes round once in 20 ticks of 40 ms, 0.8
    // seconds. The angle advances while idle too, but a repaint is asked for only while busy.
    auto* turn = new QTimer(this);
    turn->setInterval(40);
    connect(turn, &QTimer::timeout, this, [this] {
        _turn = std::fmod(_turn + 0.05, 1.0);
        if (_busy) {
            update();
        }
    });
    turn->start();
}

void EditorSaveButton::setState(bool busy, std::function<void()> onTap)
{
    _busy = busy;
    _onTap = std::move(onTap);
    // Busy or without an action means disabled, and paintEvent takes its colours and shadow from
    // that same enabled state.
    setEnabled(!_busy && _onTap);
    update();
}

QSize EditorSaveButton::sizeHint() const
{
    // Measured in the capitals and font that paintEvent uses, with 16 of room at each side. A
    // label 30 wide gives 62 and is raised to 68; one 100 wide gives 132 and is cut to 120.
    const double label = kit::textWidth(kit::mono(this, std::nullopt, 12, 0.6, 700), kit::upperCased(this, text()));
    return {int(std::clamp(label + 32, 68.0, 120.0)), 40};
}

void EditorSaveButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& c = kit::colorsFor(this);
    const bool enabled = isEnabled();
    // The shadow falls to the right and below, so the box gives up that room inside the widget. A
    // disabled button has no shadow and its box fills the space.
    const double room = enabled ? kit::shadowRoom(this, 2) : 0;
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1 - room, -1 - room);
    kit::paintBox(p, box, box.height() / 2, enabled ? c.accent : c.surface, c.stroke, kit::borderWidth(this, 2),
                  enabled ? kit::shadow(this, 2) : QList<BoxShadow>{});
    if (_busy) {
        const QRectF spin(box.center().x() - 9, box.center().y() - 9, 18, 18);
        paintSpinner(p, spin, 2.2, c.ink, _turn);
        return;
    }
    kit::drawText(p, box.adjusted(10, 0, -10, 0), kit::upperCased(this, text()),
                  kit::mono(this, enabled ? c.onAccent : c.inkMuted, 12, 0.6, 700), Qt::AlignCenter);
}

EditorHeader::EditorHeader(EditorHeaderOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("EditorHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _row = kit::row(this, {12, 8, 12, 8}, 8);
    rebuild();
}

void EditorHeader::setOptions(EditorHeaderOptions options)
{
    _options = std::move(options);
    rebuild();
}

void EditorHeader::rebuild()
{
    // The loop ends when takeAt returns null on the empty row. Deleting a layout item leaves its
    // widget alive, so the widget is disposed of separately, and with deleteLater: a rebuild can
    // be started from the click of one of these very buttons, which must outlast its own signal.
    while (QLayoutItem* item = _row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    const AppLocalizations& l10n = *catalogueOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    _close = new RoundIconButton(KitIcon::close, l10n.editStopEditing(), _options.onClose);
    _close->setObjectName(QStringLiteral("EditorClose"));
    _row->addWidget(_close);

    auto* titles = new QWidget;
    auto* column = kit::column(titles, {}, 2);
    _title = new KitLabel(_options.title, [](const QWidget* w) {
        TextStyle style = kit::titleStyle(w);
        style.weight = 800;
        return style;
    });
    _title->setObjectName(QStringLiteral("EditorTitle"));
    column->addWidget(_title);
    // Copied so that the label's colour function holds no reference to the header or its options.
    const bool dirty = _options.dirty;
    _status = new KitLabel(kit::upperCased(this, _options.status), [dirty](const QWidget* w) {
        const OrvelColors& c = kit::colorsFor(w);
        return kit::mono(w, dirty ? c.warning : c.inkMuted, 10.5);
    }, 2);
    _status->setObjectName(QStringLiteral("EditorStatus"));
    column->addWidget(_status);
    _row->addWidget(titles, 1);

    auto makeSmall = [](KitIcon icon, const QString& tip, const std::function<void()>& action, const char* name) {
        auto* button = new RoundIconButton(icon, tip, action, false, 36);
        button->setObjectName(QString::fromLatin1(name));
        // The same callback decides both what a click does and whether the button is enabled, so
        // an empty one shows a disabled control.
        button->setEnabled(bool(action));
        return button;
    };
    // Only the glyphs trade places in a right-to-left layout; tooltip, action and object name stay
    // with their button.
    _undo = makeSmall(rtl ? KitIcon::redo : KitIcon::undo, l10n.editUndo(), _options.onUndo, "EditorUndo");
    _row->addWidget(_undo);
    // Cleared first because the previous button is already due for deletion; without showRedo the
    // accessor must give null and not that old pointer. The same goes for _hide below.
    _redo = nullptr;
    if (_options.showRedo) {
        _redo = makeSmall(rtl ? KitIcon::undo : KitIcon::redo, l10n.editRedo(), _options.onRedo, "EditorRedo");
        _row->addWidget(_redo);
    }
    _hide = nullptr;
    if (_options.onHideKeyboard) {
        _hide = makeSmall(KitIcon::keyReturn, l10n.signInPersonDone(), _options.onHideKeyboard, "hide-keyboard");
        _row->addWidget(_hide);
    }
    _save = new EditorSaveButton(l10n.uiSave());
    // A rebuild makes a new save button, so the busy state and action have to be handed over again
    // each time.
    _save->setState(_options.saving, _options.onSave);
    _row->addWidget(_save);
}

// These casts pass null through, which is how an absent redo or hide button reaches the caller as
// null.
QAbstractButton* EditorHeader::closeButton() const { return qobject_cast<QAbstractButton*>(_close); }
QAbstractButton* EditorHeader::undoButton() const { return qobject_cast<QAbstractButton*>(_undo); }
QAbstractButton* EditorHeader::redoButton() const { return qobject_cast<QAbstractButton*>(_redo); }
QAbstractButton* EditorHeader::hideKeyboardButton() const { return qobject_cast<QAbstractButton*>(_hide); }
QString EditorHeader::statusText() const { return _status ? _status->text() : QString(); }

void EditorHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const OrvelColors& c = kit::colorsFor(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRectF(0, height() - 1, width(), 1), c.divider);
}

void EditorHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Direction decides the undo and redo glyphs, and language the tooltips and the save label.
    // Title and status are reused as the editor last passed them, apart from the capitals.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LanguageChange) {
        rebuild();
    }
}

EditorMessage::EditorMessage(QString title, QString message, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
    , _message(std::move(message))
{
    setObjectName(QStringLiteral("EditorMessage"));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* centre = new QHBoxLayout(page);
    auto* body = new QWidget;
    body->setMaximumWidth(420);
    centre->addWidget(body);
    auto* column = new QVBoxLayout(body);
    // This stretch and the equal one at the end keep the content in the vertical middle while the
    // page is taller than it.
    column->addStretch(1);
    auto* icon = new PlainLabel;
    icon->setObjectName(QStringLiteral("EditorMessageIcon"));
    icon->setFixedSize(56, 56);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // Waits for the event loop, when the label has its place in the widget tree and the theme can
    // be looked up through it. With the label as context the call is dropped if the label is
    // destroyed first.
    QTimer::singleShot(0, icon, [icon] {
        QPixmap pixmap(56 * 2, 56 * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, KitIcon::error, QRectF(0, 0, 56, 56), kit::colorsFor(icon).inkMuted);
        // Ended by hand so that no painter is active on the pixmap when the label takes it.
        p.end();
        icon->setPixmap(pixmap);
    });
    auto* heading = new KitLabel(_title, [](const QWidget* w) { return kit::titleStyle(w, true); }, 3,
                                 Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("EditorMessageTitle"));
    column->addWidget(heading);
    auto* text = new KitLabel(_message, [](const QWidget* w) {
        return kit::bodyStyle(w).withColor(kit::colorsFor(w).inkSoft);
    }, 8, Qt::AlignCenter);
    text->setObjectName(QStringLiteral("EditorMessageText"));
    column->addWidget(text);
    if (!actions.isEmpty()) {
        column->addLayout(centredRow(actions));
    }
    column->addStretch(1);
}

EditorNotice::EditorNotice(QString text, QWidget* parent) : NoticeStrip(std::move(text), Tone::muted, parent)
{
    setObjectName(QStringLiteral("EditorNotice"));
}

EditorSheet::EditorSheet(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void EditorSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& c = kit::colorsFor(this);
    const double r = kit::radius(this, 24);
    // The shape reaches r below the widget, so its lower rounded corners are clipped away. At
    // height 300 and radius 24 it ends at 324 and the curve begins at 300, leaving straight sides
    // down to the edge.
    QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r);
    p.fillPath(shape, c.surface);
    p.setPen(QPen(c.stroke, 1));
    p.drawPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(c.inkMuted);
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 6, 40, 4), 2, 2);
}

std::pair<QString, QString> editFailureText(const QWidget* context, std::exception_ptr error)
{
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    // Stays in force for exceptions of another type and for codes without a case of their own.
    QString message = l10n.editErrGeneric();
    if (const auto* failure = exceptionAs<DocEditException>(error)) {
        switch (failure->code()) {
        case DocEditCode::encrypted: message = l10n.editErrEncrypted(); break;
        case DocEditCode::corrupt: message = l10n.editErrCorrupt(); break;
        case DocEditCode::tooLarge: message = l10n.editErrTooLarge(); break;
        case DocEditCode::unsupported: message = l10n.editErrUnsupported(); break;
        default: break;
        }
    }
    return {l10n.viewerOfficeCantOpen(), message};
}

QVBoxLayout* editorColumn(QWidget* editor, EditorHeader* header)
{
    editor->setFocusPolicy(Qt::StrongFocus);
    auto* column = kit::column(editor, {}, 0);
    column->addWidget(header);
    return column;
}

QPushButton* sheetButton(const QString& label, const char* kind, const QString& key)
{
    return dressSheetButton(new QPushButton(kit::asWritten(label)), kind, key);
}

QPushButton* dressSheetButton(QPushButton* button, const char* kind, const QString& key)
{
    if (kind) {
        // Set only for a given kind, so a plain button carries no such property at all.
        button->setProperty("orvelButton", QString::fromLatin1(kind));
    }
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    // Keeps Enter in a dialog from pressing whichever sheet button happens to be the automatic
    // default.
    button->setAutoDefault(false);
    return button;
}

} // namespace orvel
