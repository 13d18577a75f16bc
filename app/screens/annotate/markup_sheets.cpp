/*
 * Two coroutines that each build a modal sheet, wait for it and return what was chosen, or none
 * when the context is gone or the sheet is not accepted. The widgets' slots write into a record
 * held by shared_ptr, which both the slots and the coroutine keep alive; after the wait the result
 * is read from that record, not from the widgets. In the link sheet, refresh brings the field's
 * texts and error in line with the record and buildColors does so for the colour row, so a slot
 * changes the record first and then calls them.
 */
#include "screens/annotate/markup_sheets.h"

#include "screens/annotate/markup_option_panels.h"
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_link_value.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// The Changes records are filled by designated initializers, naming only what changes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvel {

namespace {

// The chosen button of a group is filled, the others tonal.
void markChosen(QButtonGroup* group)
{
    // Relies on the group having updated its checked states already, as it has when idClicked
    // arrives. A changed dynamic property does not restyle a widget by itself, hence unpolish and
    // polish; buttons whose look stays are skipped.
    for (QAbstractButton* b : group->buttons()) {
        const QString look = b->isChecked() ? QStringLiteral("filled") : QStringLiteral("tonal");
        if (b->property("orvelButton").toString() != look) {
            b->setProperty("orvelButton", look);
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }
}

// What the link sheet currently holds, apart from the typed text, which stays in the field. The
// defaults serve a new link. error means that a bad value may now be reported, not that the value
// is bad.
struct LinkSheetState {
    LinkKind kind = LinkKind::web;
    LinkStyle style = LinkStyle::underline;
    quint32 color = LinkMarkup::defaultColor;
    bool error = false;
};

} // namespace

QCoro::Task<std::optional<LinkChoice>> askLink(QPointer<QWidget> context, int pageCount,
                                               std::shared_ptr<const LinkMarkup> initial)
{
    if (!context) {
        co_return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(context);
    QDialog* sheet = makeSheet(context, initial ? l10n.pdfMarkupLinkEditTitle() : l10n.pdfMarkupLinkSheetTitle());
    sheet->setProperty("orvelDialogKind", QStringLiteral("linkSheet"));
    // Needs makeSheet to give the dialog a QVBoxLayout; the cast is unchecked.
    auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
    auto state = std::make_shared<LinkSheetState>();
    if (initial) {
        state->kind = initial->linkKind;
        state->style = initial->style;
        state->color = initial->color;
    }
    auto* chips = new QHBoxLayout;
    auto* kinds = new QButtonGroup(sheet);
    // One entry per kind, in the order shown. A new kind needs an entry here and a case in the
    // switch of refresh, which supplies its label, hint and message.
    const struct {
        LinkKind kind;
        QString label;
        const char* name;
    } kindChips[] = {{LinkKind::web, l10n.pdfMarkupLinkKindWeb(), "linkKindWeb"},
                     {LinkKind::email, l10n.pdfMarkupLinkKindEmail(), "linkKindEmail"},
                     {LinkKind::phone, l10n.pdfMarkupLinkKindPhone(), "linkKindPhone"},
                     {LinkKind::page, l10n.pdfMarkupLinkKindPage(), "linkKindPage"}};
    for (const auto& chip : kindChips) {
        auto* b = new QPushButton(kit::asWritten(chip.label), sheet);
        b->setObjectName(QString::fromLatin1(chip.name));
        b->setCheckable(true);
        b->setChecked(chip.kind == state->kind);
        b->setProperty("orvelButton", QStringLiteral("tonal"));
        // The enum value serves as button id, so the idClicked slot can cast the id straight back
        // to a LinkKind. The style buttons below work the same way.
        kinds->addButton(b, int(chip.kind));
        chips->addWidget(b);
    }
    chips->addStretch(1);
    layout->addLayout(chips);
    kinds->setExclusive(true);
    markChosen(kinds);
    auto* label = new PlainLabel(sheet);
    label->setObjectName(QStringLiteral("linkFieldLabel"));
    layout->addWidget(label);
    auto* field = new QLineEdit(sheet);
    field->setObjectName(QStringLiteral("linkValue"));
    field->setText(initial ? initial->value : QString());
    field->setMinimumHeight(40);
    label->setBuddy(field);
    layout->addWidget(field);
    auto* error = new PlainLabel(sheet);
    error->setObjectName(QStringLiteral("linkError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #DC2626;"));
    layout->addWidget(error);
    // Created without a parent; adding it to the sheet's layout gives it one, so the sheet deletes
    // it.
    layout->addWidget(new KitLabel(l10n.pdfMarkupLinkStyle(), kit::smallStyle));
    auto* styles = new QHBoxLayout;
    auto* styleGroup = new QButtonGroup(sheet);
    const struct {
        LinkStyle style;
        QString label;
        const char* name;
    } styleSegments[] = {{LinkStyle::none, l10n.pdfMarkupLinkStyleNone(), "linkStyleNone"},
                         {LinkStyle::underline, l10n.pdfMarkupLinkStyleUnderline(), "linkStyleUnderline"},
                         {LinkStyle::highlight, l10n.pdfMarkupLinkStyleHighlight(), "linkStyleHighlight"}};
    for (const auto& segment : styleSegments) {
        auto* b = new QPushButton(kit::asWritten(segment.label), sheet);
        b->setObjectName(QString::fromLatin1(segment.name));
        b->setCheckable(true);
        b->setChecked(segment.style == state->style);
        b->setProperty("orvelButton", QStringLiteral("tonal"));
        styleGroup->addButton(b, int(segment.style));
        styles->addWidget(b);
    }
    styles->addStretch(1);
    layout->addLayout(styles);
    styleGroup->setExclusive(true);
    markChosen(styleGroup);
    auto* colorHost = new QWidget(sheet);
    auto* colorLayout = kit::column(colorHost, {});
    layout->addWidget(colorHost);
    auto* submit = new QPushButton(kit::asWritten(initial ? l10n.pdfMarkupLinkSave() : l10n.pdfMarkupLinkAdd()), sheet);
    submit->setObjectName(QStringLiteral("linkSubmit"));
    submit->setProperty("orvelButton", QStringLiteral("filled"));
    layout->addWidget(submit);

    // Reads kind and text anew at each call, so it reflects the latest input. An empty result
    // means the text is not acceptable for the current kind; pageCount goes along for page links.
    const auto value = [state, field, pageCount] { return normaliseLinkValue(state->kind, field->text(), pageCount); };
    const auto refresh = [state, label, field, error, value, pageCount, context] {
        // The texts are looked up through the context at each call, so without it there is nothing
        // to look them up with.
        if (!context) {
            return;
        }
        const AppLocalizations& t = l10nOf(context);
        QString fieldLabel, hint, message;
        switch (state->kind) {
        case LinkKind::web:
            fieldLabel = t.pdfMarkupLinkWebLabel();
            hint = QStringLiteral("example.com");
            message = t.pdfMarkupLinkInvalidWeb();
            break;
        case LinkKind::email:
            fieldLabel = t.pdfMarkupLinkEmailLabel();
            hint = QStringLiteral("name@example.com");
            message = t.pdfMarkupLinkInvalidEmail();
            break;
        case LinkKind::phone:
            fieldLabel = t.pdfMarkupLinkPhoneLabel();
            hint = QStringLiteral("+1 555 123 4567");
            message = t.pdfMarkupLinkInvalidPhone();
            break;
        case LinkKind::page:
            fieldLabel = t.pdfMarkupLinkPageLabel(pageCount);
            hint = QStringLiteral("1");
            message = t.pdfMarkupLinkInvalidPage(pageCount);
            break;
        }
        label->setText(fieldLabel);
        field->setPlaceholderText(hint);
        if (state->kind == LinkKind::page) {
            // Only page links restrict typing. The pattern also matches an empty text, so the
            // field can be cleared, and it does not check the range; that is left to value().
            if (!field->validator()) {
                field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
            }
        } else if (field->validator()) {
            field->setValidator(nullptr);
        }
        // Both conditions are needed. A new sheet has an empty field but error is false, so no
        // message greets the user; after the first edit or a failed submit error is true, and the
        // message then comes and goes with the validity of the text.
        const bool shown = state->error && !value();
        error->setText(shown ? message : QString());
        error->setVisible(shown);
    };
    std::shared_ptr<std::function<void()>> buildColors = std::make_shared<std::function<void()>>();
    // The function needs to reach itself for the rebuild after a pick. Holding itself by
    // shared_ptr would be a cycle that never frees it, so it keeps a weak one; the coroutine and
    // the slot of the style buttons hold the strong ones.
    const std::weak_ptr<std::function<void()>> weakColors = buildColors;
    *buildColors = [state, colorHost, colorLayout, weakColors] {
        // takeAt only detaches an item, so the old row and its layout item are both deleted by
        // hand. This runs before the early return, which is how the row disappears for the style
        // none.
        while (QLayoutItem* item = colorLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Keeps room for the row of colours, and gives it up when the link has no style to colour.
        // The colour itself stays in the record, so it is back when a style is chosen again.
        colorHost->setMinimumHeight(state->style == LinkStyle::none ? 0 : 44);
        if (state->style == LinkStyle::none) {
            return;
        }
        const std::weak_ptr<std::function<void()>> again = weakColors;
        colorLayout->addWidget(new PaletteRow(
            state->color,
            [state, again, colorHost](quint32 c) {
                state->color = c;
                // Later: the swatch that reported is in the row built anew.
                QTimer::singleShot(0, colorHost, [again] {
                    if (auto f = again.lock()) {
                        (*f)();
                    }
                });
            },
            255, colorHost));
    };
    // No signal fires for the starting state, so both are run once by hand.
    refresh();
    (*buildColors)();
    QObject::connect(kinds, &QButtonGroup::idClicked, sheet, [state, refresh, field, kinds](int id) {
        markChosen(kinds);
        state->kind = LinkKind(id);
        // The user has not typed anything for the new kind yet, so its message waits for the next
        // edit or submit. Setting the text below does not raise it either, since setText emits
        // textChanged but not textEdited.
        state->error = false;
        const QString kept = field->text();
        refresh();
        // The typed text stays, whatever the new kind accepts.
        if (field->text() != kept) {
            field->setText(kept);
        }
    });
    QObject::connect(styleGroup, &QButtonGroup::idClicked, sheet, [state, buildColors, styleGroup](int id) {
        markChosen(styleGroup);
        state->style = LinkStyle(id);
        (*buildColors)();
    });
    QObject::connect(field, &QLineEdit::textEdited, sheet, [state, refresh] {
        state->error = true;
        refresh();
    });
    // Stays empty until a submit passes the check, so a sheet accepted in some other way would
    // still return none.
    auto answer = std::make_shared<std::optional<LinkChoice>>();
    const auto doSubmit = [state, value, refresh, answer, sheet] {
        const std::optional<QString> v = value();
        if (!v) {
            // Turns the message on even if nothing was typed, for example when an empty field is
            // submitted at once; the sheet stays open.
            state->error = true;
            refresh();
            return;
        }
        *answer = LinkChoice{state->kind, *v, state->style, state->color};
        sheet->accept();
    };
    QObject::connect(submit, &QPushButton::clicked, sheet, doSubmit);
    QObject::connect(field, &QLineEdit::returnPressed, sheet, doSubmit);
    field->setFocus(Qt::OtherFocusReason);
    // Started last, when the fields are filled and the slots connected.
    QCoro::Task<int> running = runSheet(context, sheet);
    const int result = co_await std::move(running);
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    const std::optional<LinkChoice> out = *answer;
    co_return out;
}

QCoro::Task<std::optional<TableChoice>> askTableSize(QPointer<QWidget> context)
{
    if (!context) {
        co_return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(context);
    QDialog* sheet = makeSheet(context, l10n.pdfMarkupTableSize());
    sheet->setProperty("orvelDialogKind", QStringLiteral("tableSheet"));
    auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
    auto choice = std::make_shared<TableChoice>();
    // Adds one row with minus, value and plus for the int member that field points to, so rows and
    // columns share the code. It captures by reference and may be called only during this setup;
    // the slots inside outlive it and therefore copy what they need.
    const auto stepper = [&](const QString& label, int TableChoice::*field, int maximum, const char* name) {
        auto* row = new QHBoxLayout;
        row->addWidget(new PlainLabel(label, sheet), 1);
        auto* minus = new QPushButton(QStringLiteral("\u2212"), sheet);
        minus->setObjectName(QStringLiteral("%1Minus").arg(QLatin1String(name)));
        kit::setToolTipText(minus, label + QStringLiteral(" -"));
        auto* shown = new PlainLabel(sheet);
        shown->setObjectName(QStringLiteral("%1Value").arg(QLatin1String(name)));
        shown->setFixedWidth(32);
        shown->setAlignment(Qt::AlignCenter);
        auto* plus = new QPushButton(QStringLiteral("+"), sheet);
        plus->setObjectName(QStringLiteral("%1Plus").arg(QLatin1String(name)));
        kit::setToolTipText(plus, label + QStringLiteral(" +"));
        for (QPushButton* b : {minus, plus}) {
            b->setFixedWidth(40);
        }
        const auto show = [choice, field, maximum, minus, plus, shown] {
            const int v = (*choice).*field;
            shown->setText(QString::number(v));
            // These two limits are the range check: the slots add or subtract 1 without testing.
            // At 2 minus is still on; a click gives 1, show turns minus off, and the value cannot
            // reach 0. Plus goes off in the same way at the maximum. So each change must be
            // followed by show.
            minus->setEnabled(v >= 2);
            plus->setEnabled(v < maximum);
        };
        QObject::connect(minus, &QPushButton::clicked, sheet, [choice, field, show] {
            (*choice).*field -= 1;
            show();
        });
        QObject::connect(plus, &QPushButton::clicked, sheet, [choice, field, show] {
            (*choice).*field += 1;
            show();
        });
        show();
        row->addWidget(minus);
        row->addWidget(shown);
        row->addWidget(plus);
        layout->addLayout(row);
    };
    stepper(l10n.pdfMarkupTableRows(), &TableChoice::rows, TableMarkup::maxRows, "tableRows");
    stepper(l10n.pdfMarkupTableColumns(), &TableChoice::columns, TableMarkup::maxColumns, "tableColumns");
    auto* header = new QCheckBox(kit::asWritten(l10n.pdfMarkupTableHeaderRow()), sheet);
    header->setObjectName(QStringLiteral("tableHeader"));
    // Ticked before the slot is connected, so this does not reach the record: until the user
    // toggles the box, header keeps the default of TableChoice, and the two must agree.
    header->setChecked(true);
    QObject::connect(header, &QCheckBox::toggled, sheet, [choice](bool on) { choice->header = on; });
    layout->addWidget(header);
    auto* insert = new QPushButton(kit::asWritten(l10n.pdfMarkupTableInsert()), sheet);
    insert->setObjectName(QStringLiteral("tableInsert"));
    insert->setProperty("orvelButton", QStringLiteral("filled"));
    // Needs no check as in the link sheet, because the steppers hold both numbers in range.
    QObject::connect(insert, &QPushButton::clicked, sheet, [sheet] { sheet->accept(); });
    layout->addWidget(insert);
    QCoro::Task<int> running = runSheet(context, sheet);
    const int result = co_await std::move(running);
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    const TableChoice out = *choice;
    co_return out;
}

} // namespace orvel

#pragma GCC diagnostic pop
