/*
 * Shows the actions a document's type allows below its viewer and carries each through to its
 * outcome. Editing pushes an editor route, waits for its result, and then reopens the viewer,
 * shows a saved sheet or names the export place. Meanwhile the bar watches its window: when that
 * is activated, it compares the file's size and modification time with the last ones noted and may
 * reopen a changed file. The noted values are shared by both paths, so a save in place refreshes
 * them before the viewer is reopened. Waiting code holds guarded pointers, because the bar can be
 * destroyed before a route closes.
 */
#include "screens/editors/edit_action_bar.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/documents/open_in_viewer.h"
#include "screens/editors/edit_export.h"
#include "screens/editors/edit_pdf_sheet.h"
#include "screens/editors/edit_prefs.h"
#include "screens/editors/edit_sheet_parts.h"
#include "screens/editors/editor_chrome.h"
#include "screens/editors/open_in_sheet.h"
#include "screens/editors/sheet_editor_screen.h"
#include "screens/editors/text_editor_screen.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One of the bar's buttons: icon and label, the primary one filled.
class EditBarButton : public QAbstractButton {
public:
    // The key becomes the object name, by which EditActionBar::button finds the button again, so
    // the keys within one bar must differ.
    EditBarButton(KitIcon icon, const QString& label, bool primary, QString key)
        : _icon(icon)
        , _primary(primary)
    {
        setObjectName(std::move(key));
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(58);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool primary() const { return _primary; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor tint = c.accent;
        tint.setAlphaF(0.12);
        kit::paintBox(p, box, kit::radius(this, 18), _primary ? c.accent : tint, _primary ? Qt::transparent : c.accent,
                      _primary ? 0 : kit::borderWidth(this, 2));
        const QColor ink = _primary ? c.onAccent : c.ink;
        const QString label = kit::upperCased(this, text());
        TextStyle style = kit::mono(this, ink, 11, 0.4, 700);
        // The icon goes beside the label only on the primary button and only when the whole
        // window, not the button, is at least 340 wide. Other buttons stack the icon over the
        // label.
        const bool wide = _primary && window()->width() >= 340;
        if (wide) {
            // The label's run is one pixel wider than measured, so that rounding cuts nothing.
            const kit::IconLabelPlace place =
                kit::placeIconBesideLabel(QRectF(8, 0, width() - 16, height()), QSizeF(20, 20),
                                          kit::textWidth(style, label) + 1, 8, layoutDirection());
            paintKitIcon(p, _icon, place.icon, ink);
            kit::drawText(p, place.label, label, style, Qt::AlignHCenter | Qt::AlignVCenter);
        } else {
            // Stacked form: an 18 by 18 icon centred from y 8 to 26, with the label starting at
            // 28. On a button 100 wide the icon's x is (100 - 18) / 2 = 41.
            paintKitIcon(p, _icon, QRectF((width() - 18) / 2.0, 8, 18, 18), _primary ? ink : c.accent);
            kit::drawText(p, QRectF(4, 28, width() - 8, height() - 30), label, style, Qt::AlignHCenter | Qt::AlignTop, 2);
        }
    }

private:
    KitIcon _icon;
    bool _primary;
};

// Pushes body as a bottom sheet and waits until it closes; close() of the
// returned holder pops it.
struct SheetHolder {
    // Guarded pointers turn null when the navigator or route is destroyed, which makes a late
    // close() do nothing.
    QPointer<Navigator> navigator;
    QPointer<Route> route;
    void close(QVariant result = {})
    {
        if (navigator && route) {
            navigator->remove(route, std::move(result));
        }
    }
};

// Pushes body as a sheet at path on navigator, each button closing it with
// its value; the value chosen, 0 when the sheet was dismissed.
QCoro::Task<int> chosenOn(QPointer<Navigator> navigator, QWidget* body, QString path,
                          QList<std::pair<QPushButton*, int>> choices)
{
    // Shared by all the click handlers and filled in two steps: the handlers are connected before
    // the route exists and read it from the holder when clicked.
    auto holder = std::make_shared<SheetHolder>();
    holder->navigator = navigator;
    for (const auto& [button, value] : choices) {
        // With body as the context object, the connection ends with body, and the handler's share
        // of the holder goes with it.
        QObject::connect(button, &QPushButton::clicked, body, [holder, value = value] { holder->close(value); });
    }
    holder->route = new Route(path, body, RouteKind::sheet);
    auto waiting = navigator->pushAndWait(holder->route);
    const QVariant chosen = co_await waiting;
    // A result without a number converts to 0, so a choice needs a value other than 0 to be told
    // from a dismissal.
    co_return chosen.toInt();
}

} // namespace

// Members are initialised in the order the class declares them, so _file has to come before _type
// and _lastStat, and _type before _canEdit and _canPdf. A type passed in wins over the one worked
// out from the file name.
EditActionBar::EditActionBar(QString file, std::optional<DocumentType> type, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
    , _type(type ? *type : documentTypeOf(_file))
    , _canEdit(canQuickEdit(_type))
    , _canPdf(canExportPdf(_type))
    , _lastStat(statFile())
{
    setObjectName(QStringLiteral("EditActionBar"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* outer = kit::column(this, {12, 6, 12, 10}, 6);
    _hint = new QWidget;
    _hint->setObjectName(QStringLiteral("edit-hint"));
    auto* hintRow = kit::row(_hint, {});
    auto* badge = new PlainLabel(kit::upperCased(this, l10n.editHintNew()));
    badge->setObjectName(QStringLiteral("edit-hint-badge"));
    hintRow->addWidget(badge);
    auto* hintText = new PlainLabel(l10n.editHint());
    hintRow->addWidget(hintText, 1);
    // Hidden until showEvent finds that the hint has not been seen.
    _hint->hide();
    outer->addWidget(_hint, 0, Qt::AlignHCenter);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("EditActionCard"));
    card->setMaximumWidth(560);
    auto* row = kit::row(card, {8, 8, 8, 8}, 8);
    QPointer<EditActionBar> self(this);
    // Exactly one button is primary: edit when the type can be edited, else PDF when it can be
    // exported, else open-in. The primary has stretch 135 and the others 100, so with all three
    // present the edit button gets 135 of every 335 pixels the row shares out.
    if (_canEdit) {
        auto* edit = new EditBarButton(KitIcon::edit, l10n.editBarEdit(), true, QStringLiteral("bar-edit"));
        // The handlers go through a guarded pointer and start a task without waiting for it, so
        // the click returns at once.
        connect(edit, &QAbstractButton::clicked, this, [self] {
            if (self) {
                unawaited(self->edit(), QStringLiteral("EditActionBar.edit"));
            }
        });
        row->addWidget(edit, 135);
    }
    if (_canPdf) {
        auto* pdf = new EditBarButton(KitIcon::pdf, l10n.editBarEditAsPdf(), !_canEdit, QStringLiteral("bar-edit-pdf"));
        connect(pdf, &QAbstractButton::clicked, this, [self] {
            if (self) {
                unawaited(showEditAsPdfSheet(self.data(), self->_file, self->_canEdit),
                          QStringLiteral("EditActionBar.pdf"));
            }
        });
        row->addWidget(pdf, _canEdit ? 100 : 135);
    }
    auto* openIn = new EditBarButton(KitIcon::openInNew, l10n.editBarOpenIn(), !_canEdit && !_canPdf,
                                     QStringLiteral("bar-open-in"));
    connect(openIn, &QAbstractButton::clicked, this, [self] {
        if (self) {
            unawaited(showOpenInSheet(self.data(), self->_file), QStringLiteral("EditActionBar.openIn"));
        }
    });
    row->addWidget(openIn, (!_canEdit && !_canPdf) ? 135 : 100);
    // The card keeps its 560 in the middle of a wide viewer.
    outer->addWidget(new CenteredColumn(card, 560, false), 0);
    whenLanguageChanges(this, [this, badge, hintText] {
        const auto now = catalogueOf(this);
        badge->setText(kit::upperCased(this, now->editHintNew()));
        hintText->setText(now->editHint());
        const std::pair<const char*, QString> labels[] = {{"bar-edit", now->editBarEdit()},
                                                          {"bar-edit-pdf", now->editBarEditAsPdf()},
                                                          {"bar-open-in", now->editBarOpenIn()}};
        for (const auto& [key, label] : labels) {
            // Buttons left out for this type are not found and are skipped.
            if (QAbstractButton* shown = button(QString::fromLatin1(key))) {
                shown->setText(label);
                shown->setAccessibleName(label);
            }
        }
    });
    _hintTimer = new QTimer(this);
    _hintTimer->setSingleShot(true);
    _hintTimer->setInterval(hintMs);
    connect(_hintTimer, &QTimer::timeout, this, [this] { setHint(false); });
}

EditActionBar::~EditActionBar()
{
    if (_window) {
        _window->removeEventFilter(this);
    }
}

QAbstractButton* EditActionBar::button(const QString& key) const
{
    return findChild<QAbstractButton*>(key);
}

void EditActionBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is known only once the bar is shown and can differ at a later show, so the filter
    // moves from the old window to the new one. An unchanged window is left alone.
    if (window() != _window) {
        if (_window) {
            _window->removeEventFilter(this);
        }
        _window = window();
        _window->installEventFilter(this);
    }
    // Asked once per bar, and only where editing is possible, so showing the bar again does not
    // bring the hint back.
    if (!_hintChecked && _canEdit) {
        _hintChecked = true;
        EditPrefs prefs(AppScope::of(this).preferences());
        if (!prefs.hintSeen()) {
            // Marked as seen when it appears rather than when it goes, so closing the viewer early
            // still counts. The timer then hides it, unless edit() does so sooner.
            unawaited(prefs.markHintSeen(), QStringLiteral("EditActionBar.hint"));
            setHint(true);
            _hintTimer->start();
        }
    }
}

// Paints the frames of the card and the hint on the bar itself, because a widget's own painting is
// clipped to its bounds and the card's shadow and the hint's margin reach beyond them.
void EditActionBar::paintEvent(QPaintEvent*)
{
    QWidget* card = findChild<QWidget*>(QStringLiteral("EditActionCard"));
    if (!card) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& c = kit::colorsFor(this);
    // The card sits inside a CenteredColumn, so its own geometry is relative to that; mapTo gives
    // its place in the bar. The hint is a direct child and its geometry can be used as it is.
    const QRectF box = QRectF(QRect(card->mapTo(this, QPoint()), card->size())).adjusted(0, 0, -2, -2);
    kit::paintBox(p, box, kit::radius(this, 26), c.surface, c.stroke, kit::borderWidth(this, 1.5), kit::shadow(this, 3));
    if (_hint && _hint->isVisible()) {
        kit::paintBox(p, QRectF(_hint->geometry()).adjusted(-8, -4, 8, 4), 10, c.surfaceMuted, c.stroke, 1);
    }
}

void EditActionBar::setHint(bool shown)
{
    _showHint = shown;
    _hint->setVisible(shown);
    // The bar paints the hint's frame, which lies partly outside the hint, so the bar has to be
    // repainted too.
    update();
}

// Gives the size and modification time that stand for the file's state, or none when the file does
// not exist.
std::optional<EditActionBar::Stat> EditActionBar::statFile() const
{
    const QFileInfo info(_file);
    if (!info.exists()) {
        return std::nullopt;
    }
    return Stat{info.size(), info.lastModified()};
}

// Activation of the window is the sign that the user has come back, perhaps from another app that
// changed the file. The event is only observed and still reaches the window.
bool EditActionBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::WindowActivate) {
        reloadIfChanged();
    }
    return QWidget::eventFilter(watched, event);
}

// Does nothing when the file is missing now or no earlier state was noted. If 1200 bytes were
// noted and 1250 are found, the states differ and the change is handled; a change of time alone
// counts as well.
void EditActionBar::reloadIfChanged()
{
    const std::optional<Stat> now = statFile();
    if (!now || !_lastStat || *now == *_lastStat) {
        return;
    }
    // Noted before the preference and route are checked, so one change is handled once: turning
    // the preference on later does not reload for an older change.
    _lastStat = now;
    EditPrefs prefs(AppScope::of(this).preferences());
    Route* route = Route::of(this);
    // The viewer is reopened only while its own route is the current one, so an editor or sheet
    // pushed over it is not disturbed.
    if (prefs.reloadOnReturn() && route && route->isCurrent()) {
        unawaited(openInViewer(this, _file, true), QStringLiteral("EditActionBar.reload"));
    }
}

// Runs one editing session from tap to outcome. The part after the wait may run long after the
// tap, when the viewer and this bar are already gone, so it uses self instead of the bare object.
QCoro::Task<void> EditActionBar::edit()
{
    QPointer<EditActionBar> self(this);
    // Set until the editor's route closes, so a second tap cannot push a second editor. The early
    // return without a navigator has to clear it again, or the button would stay dead.
    if (_opening) {
        co_return;
    }
    _opening = true;
    setHint(false);
    QPointer<Navigator> navigator = Navigator::of(this);
    if (!navigator) {
        _opening = false;
        co_return;
    }
    // Spreadsheets and CSV files open in the grid editor, every other editable type in the text
    // editor.
    QWidget* editor = (_type == DocumentType::xlsx || _type == DocumentType::csv)
                          ? static_cast<QWidget*>(new SheetEditorScreen(_file))
                          : static_cast<QWidget*>(new TextEditorScreen(_file));
    auto* route = new Route(QStringLiteral("/edit"), editor);
    auto waiting = navigator->pushAndWait(route);
    const QVariant result = co_await waiting;
    if (!self) {
        co_return;
    }
    self->_opening = false;
    // An editor that closes without an EditResult has nothing to report, so the bar stays as it
    // was.
    if (!result.canConvert<EditResult>()) {
        co_return;
    }
    const EditResult saved = result.value<EditResult>();
    NoticeHost::of(self)->hideCurrent();
    const AppLocalizations& l10n = *catalogueOf(self);
    QString message;
    // Three outcomes follow: saved in place reopens the viewer, saved without an export place
    // shows the saved sheet, and an export names its place in a snack.
    if (saved.inPlace) {
        // Takes the editor's own write as the known state; otherwise the next window activation
        // would see it as an outside change and reload again.
        self->_lastStat = self->statFile();
        message = saved.wroteBack ? l10n.editSavedToOriginal(QFileInfo(saved.file).fileName())
                                  : l10n.editSavedInLibrary(QFileInfo(saved.file).fileName());
        showSnack(self.data(), message);
        unawaited(openInViewer(self.data(), self->_file, true), QStringLiteral("EditActionBar.reopen"));
        co_return;
    }
    if (!saved.exportedTo) {
        auto showing = showSavedSheet(self.data(), saved);
        co_await showing;
        co_return;
    }
    showSnack(self.data(), l10n.editSavedToPlace(*saved.exportedTo));
}

// Adds a bar to the slot's layout, which makes the slot its parent and owner. A null slot or one
// without a layout is ignored, and bars already there are kept, so a second call adds a second
// bar.
void fillEditSlot(QWidget* slot, const QString& file, std::optional<DocumentType> type)
{
    if (!slot || !slot->layout()) {
        return;
    }
    slot->layout()->addWidget(new EditActionBar(file, type));
}

QWidget* makeEditSlot(const QString& file, std::optional<DocumentType> type)
{
    auto* slot = new QWidget;
    slot->setObjectName(QStringLiteral("ViewerEditSlot"));
    // The layout has to exist before fillEditSlot is called, since that returns without adding
    // anything to a slot that has none.
    new QVBoxLayout(slot);
    slot->layout()->setContentsMargins(0, 0, 0, 0);
    fillEditSlot(slot, file, type);
    return slot;
}

// Offers to open or share the saved file and returns once the sheet has closed and any sharing has
// finished. The context may be destroyed while the sheet is up, in which case the choice is
// dropped.
QCoro::Task<void> showSavedSheet(QPointer<QWidget> context, EditResult result)
{
    QPointer<Navigator> navigator = Navigator::of(context);
    if (!navigator) {
        co_return;
    }
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    auto* body = new EditorSheet;
    body->setObjectName(QStringLiteral("SavedSheet"));
    auto* column = kit::column(body, {20, 22, 20, 20}, 14);
    auto* heading = kit::row(nullptr, {}, 14);
    auto* check = new SheetGlyph(KitIcon::checkCircle, 36, [](const OrvelColors& c) { return c.success; });
    check->setObjectName(QStringLiteral("saved-check"));
    heading->addWidget(check, 0, Qt::AlignTop);
    auto* texts = kit::column(nullptr, {}, 2);
    texts->addWidget(new KitLabel(l10n.editSavedInOrvel(), [](const QWidget* w) { return kit::titleStyle(w, true); }));
    auto* name = new KitLabel(QFileInfo(result.file).fileName(), [](const QWidget* w) { return kit::smallStyle(w); });
    name->setObjectName(QStringLiteral("saved-name"));
    // Cut in the middle so that both the start of a long name and its extension stay readable.
    name->setElideMode(Qt::ElideMiddle);
    texts->addWidget(name);
    heading->addLayout(texts, 1);
    column->addLayout(heading);
    auto* row = kit::row(nullptr, {}, 10);
    auto* open = sheetIconButton(KitIcon::eye, l10n.appOpen(), "filled", QStringLiteral("saved-open"));
    auto* share = sheetIconButton(KitIcon::share, l10n.commonShare(), nullptr, QStringLiteral("saved-share"));
    row->addWidget(open, 1);
    row->addWidget(share, 1);
    column->addLayout(row);
    const QString file = result.file;
    // 1 stands for open and 2 for share; a dismissed sheet gives 0, which matches neither branch
    // below.
    auto choosing = chosenOn(navigator, body, QStringLiteral("/edit/saved"), {{open, 1}, {share, 2}});
    const int chosen = co_await choosing;
    if (!context) {
        co_return;
    }
    if (chosen == 1) {
        // Opening is started and left to run, while sharing below is awaited, so a caller waiting
        // on this task also waits for the share to end.
        unawaited(openInViewer(context, file), QStringLiteral("SavedSheet.open"));
    } else if (chosen == 2) {
        auto sharing = shareFile(context, QStringList{file});
        co_await sharing;
    }
}

} // namespace orvel
