/*
 * Offers the ways to pass one file on to another app or place, then runs the one picked. The sheet
 * does none of that work itself: its button and its first three rows each close it with an Action
 * turned into an int, and showOpenInSheet, waiting on the route, turns that number back into an
 * Action and starts the matching file operation. The reload row instead changes a stored
 * preference and leaves the sheet open. One function sets the texts, both at construction and
 * after a change of language.
 */
#include "screens/editors/open_in_sheet.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/editors/edit_prefs.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/language_change.h"
#include "ui/kit/pill_button.h"
#include "ui/kit/settings_rows.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One row of the card: an icon, a title (and a subtitle), and an optional
// control at the end; a click anywhere on it presses it.
class OpenInRow : public QAbstractButton {
public:
    // The key names the row, and its two labels are named from it: "open-in-share" gives
    // "open-in-share-title" and "open-in-share-subtitle". Both labels start empty, so a row shows
    // no words until setTexts is called.
    OpenInRow(KitIcon icon, const QString& key, bool bold)
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the pointer comes and goes.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(52);
        _row = kit::row(this, {14, 10, 14, 10}, 14);
        _row->addWidget(new SheetGlyph(icon, 22, [](const OrvelColors& c) { return c.accent; }), 0, Qt::AlignVCenter);
        auto* texts = kit::column(nullptr, {}, 2);
        _title = new KitLabel(
            QString(),
            [bold](const QWidget* w) {
                TextStyle style = kit::bodyStyle(w);
                if (bold) {
                    style.weight = 700;
                }
                return style;
            },
            3);
        _title->setObjectName(key + QStringLiteral("-title"));
        texts->addWidget(_title);
        _subtitle = new KitLabel(
            QString(), [](const QWidget* w) { return kit::smallStyle(w); }, 3);
        _subtitle->setObjectName(key + QStringLiteral("-subtitle"));
        // A hidden widget takes no room in a Qt layout, so a row without a subtitle keeps its
        // title centred.
        _subtitle->hide();
        texts->addWidget(_subtitle);
        _row->addLayout(texts, 1);
    }
    void setTexts(const QString& title, const QString& subtitle = {})
    {
        _title->setText(title);
        _subtitle->setText(subtitle);
        _subtitle->setVisible(!subtitle.isEmpty());
        // paintEvent does not draw the button's own text; the labels show the words. A title "A"
        // with a subtitle "B" is announced as "A, B".
        setText(title);
        setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    }
    void addTrailing(QWidget* control) { _row->addWidget(control, 0, Qt::AlignVCenter); }

protected:
    // Paints only a faint tint, so the card behind shows through. Keyboard focus gets the same
    // tint as the pointer, which lets a user without a mouse see the current row.
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse() && !hasFocus()) {
            return;
        }
        QPainter p(this);
        QColor hover = kit::colorsFor(this).accent;
        hover.setAlphaF(0.08);
        p.fillRect(rect(), hover);
    }

private:
    QHBoxLayout* _row;
    KitLabel* _title;
    KitLabel* _subtitle;
};

// The rounded card of the rows, with thin dividers between them.
class RowCard : public QWidget {
public:
    // The margin of 1 keeps the rows, which paint over the card, off its outermost pixels, where
    // the outline runs.
    RowCard() { _rows = kit::column(this, {1, 1, 1, 1}, 0); }
    void add(QWidget* row) { _rows->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        kit::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::radius(this, 18), c.surface, c.stroke,
                      kit::borderWidth(this, 1.5));
        p.setPen(QPen(c.divider, 1));
        // Stops before the last row, so four rows get three dividers and an empty card gets none.
        for (int i = 0; i + 1 < _rows->count(); ++i) {
            const QWidget* row = _rows->itemAt(i)->widget();
            if (row && row->isVisible()) {
                // QRect::bottom() is top + height - 1: a row at top 1 with height 52 gives 52, and
                // the line at 52.5 runs through the middle of its last pixel row.
                const double y = row->geometry().bottom() + 0.5;
                p.drawLine(QPointF(14, y), QPointF(width() - 14, y));
            }
        }
    }

private:
    QVBoxLayout* _rows;
};

} // namespace

// The store is kept as a bare pointer by the switch's handler, so it must outlive the sheet.
OpenInSheet::OpenInSheet(QString file, PreferenceStore* store, QWidget* parent)
    : ScrollingSheet(parent), _file(std::move(file))
{
    setObjectName(QStringLiteral("OpenInSheet"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    QVBoxLayout* column = this->column();
    auto* title = new KitLabel(
        l10n.editOpenInTitle(), [](const QWidget* w) { return kit::titleStyle(w, true); }, 2);
    column->addWidget(title);
    auto* body = new KitLabel(
        l10n.editOpenInBody(), [](const QWidget* w) { return kit::bodyStyle(w); }, 12);
    body->setObjectName(QStringLiteral("open-in-body"));
    column->addWidget(body);
    column->addSpacing(4);
    auto* choose = new PillButton(
        l10n.editChooseApp(), [this] { closeIfCurrent(int(Action::chooseApp)); }, KitIcon::openInNew);
    choose->setObjectName(QStringLiteral("open-in-choose"));
    column->addWidget(choose);
    column->addSpacing(4);

    auto* card = new RowCard;
    card->setObjectName(QStringLiteral("open-in-card"));
    // A copy goes to a folder of this computer: a folder, not a phone.
    const struct {
        Action action;
        KitIcon icon;
        const char* key;
    } actions[] = {{Action::share, KitIcon::share, "open-in-share"},
                   {Action::saveToFiles, KitIcon::folder, "open-in-save"},
                   {Action::saveToCloud, KitIcon::cloud, "open-in-cloud"}};
    // Kept in the order of the table above, because the text function below picks rows by index: 0
    // share, 1 save, 2 cloud. Change both together.
    QList<OpenInRow*> rows;
    for (const auto& entry : actions) {
        auto* row = new OpenInRow(entry.icon, QString::fromLatin1(entry.key), false);
        // The action is copied into the handler, since the table is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, action = entry.action] { closeIfCurrent(int(action)); });
        card->add(row);
        rows << row;
    }
    auto* reloadRow = new OpenInRow(KitIcon::refresh, QStringLiteral("reload-row"), true);
    // The switch takes the stored value before its toggled signal is connected, so opening the
    // sheet writes nothing back.
    auto* reload = new SettingsSwitch(EditPrefs(store).reloadOnReturn());
    reload->setObjectName(QStringLiteral("reload-switch"));
    reloadRow->addTrailing(reload);
    // A click on the row is passed to the switch, so the preference is saved in one place, the
    // toggled handler.
    connect(reloadRow, &QAbstractButton::clicked, reload, &QAbstractButton::toggle);
    connect(reload, &QAbstractButton::toggled, this, [store](bool on) {
        unawaited(EditPrefs(store).setReloadOnReturn(on), QStringLiteral("OpenInSheet.reload"));
    });
    _reload = reload;
    card->add(reloadRow);
    column->addWidget(card);
    column->addStretch(1);

    // Runs again long after the constructor has returned, so it copies the pointers and the list
    // and looks up the catalogue afresh on each call.
    auto retext = [this, title, body, choose, rows, reloadRow, reload] {
        const auto now = catalogueOf(this);
        title->setText(now->editOpenInTitle());
        body->setText(now->editOpenInBody());
        choose->setText(now->editChooseApp());
        choose->setAccessibleName(now->editChooseApp());
        rows.at(0)->setTexts(now->editShareCopy());
        rows.at(1)->setTexts(now->editSaveToFiles());
        rows.at(2)->setTexts(cloudSaveLabel(*now));
        reloadRow->setTexts(now->editReloadOnReturn(), now->editReloadOnReturnBody());
        reload->setAccessibleName(now->editReloadOnReturn());
    };
    // This first call gives the rows their texts; they were built without any.
    retext();
    whenLanguageChanges(this, retext);
}

// Both parameters are taken by value so that they live in the coroutine across its waits; the
// QPointer turns null if the widget is destroyed meanwhile.
QCoro::Task<void> showOpenInSheet(QPointer<QWidget> context, QString file)
{
    QPointer<Navigator> navigator = Navigator::of(context);
    if (!navigator) {
        co_return;
    }
    auto waiting = navigator->pushAndWait(new Route(
        QStringLiteral("/edit/open-in"), new OpenInSheet(file, AppScope::of(context).preferences()), RouteKind::sheet));
    const QVariant chosen = co_await waiting;
    // The context is checked again because it may have gone while the sheet was open. An invalid
    // answer carries no action, so nothing is run.
    if (!context || !chosen.isValid()) {
        co_return;
    }
    // Each case waits for its operation, so a caller awaiting this task resumes only after the
    // chosen operation has ended, not when the sheet closes.
    switch (OpenInSheet::Action(chosen.toInt())) {
    case OpenInSheet::Action::chooseApp: {
        auto opening = openExternally(context, file);
        co_await opening;
        break;
    }
    case OpenInSheet::Action::share: {
        auto sharing = shareFile(context, QStringList{file});
        co_await sharing;
        break;
    }
    case OpenInSheet::Action::saveToFiles: {
        auto saving = saveToDevice(context, file);
        co_await saving;
        break;
    }
    case OpenInSheet::Action::saveToCloud: {
        auto saving = saveToCloud(context, file);
        co_await saving;
        break;
    }
    }
}

} // namespace orvel
