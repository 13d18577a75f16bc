/*
 * Collects a template name and the parts of a form to keep, then hands the reduced document to
 * TemplateStore. The name field lives as long as the screen, while rebuild makes new switches and
 * a new button from _keep, _saving and the field's text. Switches write to _keep through setKept,
 * and the button starts save. That coroutine filters the data, waits for the store, then either
 * stays with a message or removes its route with the answer true.
 */
#include "screens/templates/save_template_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/templates/template_scaffold.h"
#include "services/templates/invoice_totals.h"
#include "services/templates/template_store.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// A row of a label and a two-state switch; a click anywhere on it toggles.
class KeepSwitch : public QAbstractButton {
public:
    KeepSwitch(QString label, bool on) : _label(std::move(label))
    {
        // Has to come before setChecked, which does nothing on a button that is not checkable.
        setCheckable(true);
        setChecked(on);
        setText(_label);
        setAccessibleName(_label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        kit::setAccessibleRole(this, QAccessible::CheckBox);
    }
    QSize sizeHint() const override { return {320, 44}; }

protected:
    // Draws the 44 by 24 track at the trailing edge, centred vertically, and the label in the
    // rest. In a 320 by 44 row read left to right, the track covers x 276 to 320 and y 10 to 34.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF track(rtl ? 0 : width() - 44, height() / 2.0 - 12, 44, 24);
        p.setPen(QPen(colors.stroke, kit::borderWidth(this, 1.5)));
        p.setBrush(isChecked() ? colors.accent : colors.surfaceMuted);
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 11, 11);
        // On puts the knob at the trailing end, so right-to-left layouts mirror it. With the track
        // at 276 to 320, on starts the knob at 299 and off at 279, each 3 from the track's edge.
        const double knobX = isChecked() != rtl ? track.right() - 21 : track.left() + 3;
        p.setBrush(colors.surface);
        p.drawEllipse(QRectF(knobX, track.top() + 3, 18, 18));
        // 56 is the track's 44 plus a gap of 12, kept free on whichever side the track is.
        const QRectF text = rtl ? QRectF(56, 0, width() - 56, height()) : QRectF(0, 0, width() - 56, height());
        kit::drawText(p, text, _label, kit::bodyStyle(this).withColor(colors.ink), Qt::AlignLeading | Qt::AlignVCenter);
    }

private:
    QString _label;
};

} // namespace

// The switches' object names end in these words, so changing one changes the name a switch is
// found by.
QString toString(TemplateKeep keep)
{
    switch (keep) {
    case TemplateKeep::details: return QStringLiteral("details");
    case TemplateKeep::look: return QStringLiteral("look");
    case TemplateKeep::terms: return QStringLiteral("terms");
    case TemplateKeep::customer: return QStringLiteral("customer");
    }
    return QStringLiteral("details");
}

SaveTemplateScreen::SaveTemplateScreen(TemplateKind kind, TemplateData data, TemplateStyle style, QString suggestedName,
                                       QWidget* parent)
    : TemplateScreen(parent), _kind(kind), _data(std::move(data)), _style(std::move(style))
{
    setObjectName(QStringLiteral("SaveTemplateScreen"));
    // The text is set before the connection below, so the suggested name triggers no refresh. The
    // field stays hidden until rebuild puts it in a card.
    _name = new QLineEdit(suggestedName, this);
    _name->setObjectName(QStringLiteral("tpl-template-name"));
    _name->setMinimumHeight(40);
    _name->hide();
    connect(_name, &QLineEdit::textChanged, this, [this] { refreshButton(); });
}

SaveTemplateScreen::~SaveTemplateScreen()
{
    // The field may sit inside the frame. Taking it back first keeps it out of the teardown, and
    // as a child of the screen it is deleted with it.
    _name->setParent(this);
    _frame.tearDown();
}

QList<TemplateKeep> SaveTemplateScreen::offered(TemplateKind kind)
{
    QList<TemplateKeep> out;
    for (TemplateKeep part : {TemplateKeep::details, TemplateKeep::look, TemplateKeep::terms, TemplateKeep::customer}) {
        // The look is style rather than form fields, so it is offered without asking keepGroup.
        if (part == TemplateKeep::look || !keepGroup(kind, part).isEmpty()) {
            out << part;
        }
    }
    return out;
}

QString SaveTemplateScreen::label(const AppLocalizations& l10n, TemplateKind kind, TemplateKeep keep)
{
    const bool invoice = kind == TemplateKind::invoice;
    switch (keep) {
    case TemplateKeep::details: return invoice ? l10n.tplKeepBusiness() : l10n.tplKeepPersonal();
    case TemplateKeep::look: return l10n.tplKeepLook();
    case TemplateKeep::terms: return invoice ? l10n.tplKeepTermsInvoice() : l10n.tplKeepTermsLetter();
    case TemplateKeep::customer: return invoice ? l10n.tplKeepCustomer() : l10n.tplKeepRecipient();
    }
    return {};
}

void SaveTemplateScreen::setKept(TemplateKeep part, bool on)
{
    // Removing first means a part is never listed twice. Turning on a part already kept only moves
    // it last: details, look, terms becomes details, terms, look after setKept(look, true).
    _keep.removeAll(part);
    if (on) {
        _keep << part;
    }
}

QCoro::Task<void> SaveTemplateScreen::save()
{
    const QString name = _name->text().trimmed();
    // A name of spaces alone counts as empty, and a second call during a save returns here, so one
    // save runs at a time.
    if (_saving || name.isEmpty()) {
        co_return;
    }
    _saving = true;
    refreshButton();
    // The user may leave while the store works, so after the wait members are reached only through
    // this pointer.
    QPointer<SaveTemplateScreen> self(this);
    const bool keepsLook = _keep.contains(TemplateKeep::look);
    // The reduced copy is taken before the wait; a switch flipped during the save no longer
    // changes what is stored.
    const TemplateData kept = keepOnly(_kind, _data, _keep);
    const TemplateStyle style = keepsLook ? _style : TemplateStyle();
    TemplateDocument document;
    document.kind = _kind;
    document.data = kept;
    document.style = style;
    document.name = name;
    TemplateStore* store = AppScope::of(this).templateStore();
    std::optional<AppException> refused;
    try {
        co_await store->add(document, keepsLook, _name->text());
    } catch (const AppException& error) {
        // Only remembered here, because the screen may be gone by now; the message is shown after
        // the check of self.
        refused = error;
    }
    if (!self) {
        co_return;
    }
    if (refused) {
        // Nothing was added: the screen stays, so the user can delete one first.
        self->_saving = false;
        self->refreshButton();
        showSnack(QPointer<QWidget>(self.data()), refused->message());
        co_return;
    }
    // Unlike a refused add, this does not keep the page open: the message is shown, with the
    // store's own reason if it has one, and the route is still removed below.
    if (store->saveFailed()) {
        showSnack(QPointer<QWidget>(self.data()),
                  store->saveRefusal() ? store->saveRefusal()->message() : l10nOf(self).tplNotSaved());
    }
    // _saving stays set on this path, so another click cannot add the template again while the
    // page closes.
    if (Route* route = Route::of(self); route && route->navigator()) {
        route->navigator()->remove(route, true);
    }
}

void SaveTemplateScreen::refreshButton()
{
    // The button is null until the first rebuild. During a save only the busy state is set, and
    // the name decides again once it ends.
    if (_button) {
        _button->setBusy(_saving);
        if (!_saving) {
            _button->setEnabled(!_name->text().trimmed().isEmpty());
        }
    }
}

void SaveTemplateScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<SaveTemplateScreen> self(this);
    // Read before the field is hidden, since hiding takes the focus away.
    const bool focused = _name->hasFocus();
    // The field is moved out of the old frame before takeDown so that it survives with its text
    // and cursor.
    if (_frame.built()) {
        _name->hide();
        _name->setParent(this);
    }
    _frame.takeDown();

    ToolScaffoldOptions o;
    o.title = l10n.tplSaveTitle();
    o.tool = AppTool::byId(ToolId::templates);

    auto* nameBox = new QWidget;
    auto* nv = kit::column(nameBox, {}, 6);
    nv->addWidget(new KitLabel(l10n.tplNameLabel(), kit::smallStyle));
    _name->setAccessibleName(l10n.tplNameLabel());
    nv->addWidget(_name);
    _name->show();
    o.children << new AppCard(nameBox, 16);

    QList<QWidget*> switches;
    for (TemplateKeep part : offered(_kind)) {
        // The starting state is set before toggled is connected, so building a switch does not
        // write to _keep.
        auto* row = new KeepSwitch(label(l10n, _kind, part), _keep.contains(part));
        row->setObjectName(QStringLiteral("tpl-keep-") + toString(part));
        connect(row, &QAbstractButton::toggled, this, [self, part](bool on) {
            if (self) {
                self->setKept(part, on);
            }
        });
        switches << row;
    }
    // Only an invoice that has a number gets the notice, which shows the number that follows it.
    const QString number = _data.field(QStringLiteral("number"));
    if (_kind == TemplateKind::invoice && !number.isEmpty()) {
        auto* notice = new Notice(l10n.tplNumberCounts(nextInvoiceNumber(number)), false, KitIcon::tag);
        notice->setObjectName(QStringLiteral("tpl-number-counts"));
        switches << notice;
    }
    auto* group = new OptionGroup(l10n.tplKeepTitle(), QString(), switches);
    o.children << group;

    _button = new PrimaryButton(l10n.tplSaveTemplate(), [self] {
        if (self) {
            unawaited(self->save(), QStringLiteral("SaveTemplateScreen.save"));
        }
    }, KitIcon::bookmarkAdd, _saving);
    _button->setObjectName(QStringLiteral("tpl-save-template-go"));
    o.primaryAction = _button;
    _frame.mount(templateScaffold(this, std::move(o), {services.jobs(), services.pdf(), services.storage()}));
    // The constructor was given only the busy flag; this adds the check for an empty name.
    refreshButton();
    if (focused) {
        _name->setFocus();
    }
}

} // namespace orvel
