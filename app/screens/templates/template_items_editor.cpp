/*
 * Builds the editable invoice lines and keeps their sums current. A row makes its widgets once; an
 * editor borrows those blocks, numbers them through prepare(), wires their fields and places them
 * in fresh wrappers. A text change in a row runs showTotals(), which collects the rows' items,
 * computes the sums and writes the labels, and then the caller's change callback. Adding and
 * removing are only passed on through callbacks, so an editor's own row list stays as it was
 * built. The editor holds plain pointers, so the rows must live as long as it may compute totals.
 */
#include "screens/templates/template_items_editor.h"

#include "l10n/app_localizations.h"
#include "screens/templates/template_labels.h"
#include "services/templates/template_forms.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"
#include "ui/theme/theme_scope.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

QLineEdit* amountField()
{
    auto* field = new QLineEdit;
    field->setMinimumHeight(40);
    // The filter pattern is repeated so that the whole text has to consist of matches, with empty
    // text allowed. It holds back typing and pasting, but setText() bypasses it, so prefilled
    // amounts are not checked here.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(?:%1)*").arg(amountInputFilter().pattern())), field));
    return field;
}

QWidget* labelled(KitLabel* label, QLineEdit* field)
{
    auto* box = new QWidget;
    auto* column = kit::column(box, {}, 6);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

TextStyle totalsStyle(const QWidget* context)
{
    return kit::mono(context, kit::colorsFor(context).ink, 12, 0.2);
}

TextStyle totalStyle(const QWidget* context)
{
    return kit::titleStyle(context);
}

} // namespace

// The block starts without a parent, and its labels, tooltip and object names stay blank until
// prepare() sets them, since they depend on the language and the row's position.
TemplateItemRow::TemplateItemRow(const QString& description, const QString& qty, const QString& price)
    : _key(std::make_shared<TemplateEditingKey>())
{
    _block = new QWidget;
    auto* column = kit::column(_block, {}, 8);

    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    _description = new QLineEdit(description);
    _description->setMinimumHeight(40);
    _descriptionLabel = new KitLabel(QString(), kit::smallStyle);
    first->addWidget(labelled(_descriptionLabel, _description), 1);
    _remove = new QToolButton;
    _remove->setAutoRaise(true);
    _remove->setFixedSize(48, 48);
    _remove->setIconSize(QSize(24, 24));
    first->addWidget(_remove, 0, Qt::AlignBottom);
    // Joining the block's column makes _block the parent of these widgets, so deleting the block
    // deletes them too and clears their QPointers.
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    _qty = amountField();
    _qty->setText(qty);
    _qtyLabel = new KitLabel(QString(), kit::smallStyle);
    _price = amountField();
    _price->setText(price);
    _priceLabel = new KitLabel(QString(), kit::smallStyle);
    second->addWidget(labelled(_qtyLabel, _qty), 1);
    second->addWidget(labelled(_priceLabel, _price), 2);
    second->addSpacing(40);
    column->addLayout(second);
}

TemplateItemRow::~TemplateItemRow()
{
    dispose();
}

std::optional<TemplateLineItem> TemplateItemRow::item() const
{
    if (!_description) {
        return std::nullopt;
    }
    TemplateLineItem line;
    line.description = _description->text().trimmed();
    line.unitPrice = parseAmount(_price->text(), 0);
    // The quantity does not count as content: a row with nothing but its default "1" is left out,
    // while a price without a description still makes a line.
    if (line.description.isEmpty() && line.unitPrice == 0) {
        return std::nullopt;
    }
    line.qty = parseAmount(_qty->text(), 1);
    return line;
}

// Can run again on the same row: once the first of three rows is removed, the next editor renames
// tpl-item-desc-1 to tpl-item-desc-0. Checking _block is enough, as the other widgets are its
// children and go with it.
void TemplateItemRow::prepare(int index, bool removable)
{
    if (!_block) {
        return;
    }
    const auto l10n = catalogueOf(_block);
    _description->setObjectName(QStringLiteral("tpl-item-desc-%1").arg(index));
    _qty->setObjectName(QStringLiteral("tpl-item-qty-%1").arg(index));
    _price->setObjectName(QStringLiteral("tpl-item-price-%1").arg(index));
    _remove->setObjectName(QStringLiteral("tpl-item-remove-%1").arg(index));
    _descriptionLabel->setText(l10n->tplItemDescription());
    _description->setAccessibleName(l10n->tplItemDescription());
    _qtyLabel->setText(l10n->tplItemQty());
    _qty->setAccessibleName(l10n->tplItemQty());
    _priceLabel->setText(l10n->tplItemPrice());
    _price->setAccessibleName(l10n->tplItemPrice());
    kit::setToolTipText(_remove, l10n->tplRemoveLine());
    _remove->setAccessibleName(l10n->tplRemoveLine());
    QColor danger = kit::colorsFor(_block).danger;
    if (!removable) {
        danger.setAlphaF(0.4);
    }
    _remove->setIcon(flowIcon(KitIcon::removeCircle, danger, 24));
    _remove->setEnabled(removable);
}

void TemplateItemRow::dispose()
{
    // The QPointer turns null when the block dies, so a second call, or one after a parent has
    // destroyed the block, deletes null and has no effect.
    delete _block.data();
}

TemplateItemsEditor::TemplateItemsEditor(QList<TemplateItemRow*> rows, QString currency, QString taxPercent,
                                         std::function<void()> onAdd, std::function<void(TemplateItemRow*)> onRemove,
                                         std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), _rows(std::move(rows)), _currency(std::move(currency)), _taxPercent(std::move(taxPercent))
{
    setObjectName(QStringLiteral("tpl-items"));
    const auto l10n = catalogueOf(this);
    auto* outer = kit::column(this, {});

    QList<QWidget*> children;
    const int count = int(_rows.size());
    for (int i = 0; i < count; ++i) {
        TemplateItemRow* row = _rows[i];
        // A single remaining row gets a disabled, faded remove button.
        row->prepare(i, count >= 2);
        QWidget* block = row->block();
        auto* spaced = new QWidget;
        auto* v = kit::column(spaced, {0, 0, 0, 16});
        v->addWidget(block);
        // Qt hides a widget that changes its parent, so a reused block needs show(). It comes
        // after addWidget() because a block without a parent would open as a window of its own.
        block->show();
        children << spaced;
        for (QLineEdit* field : {row->description(), row->qty(), row->price()}) {
            // With the editor as context object these connections end with it; the fields live on
            // and would otherwise gather another set at each rebuild. The totals are already up to
            // date when the callback runs.
            connect(field, &QLineEdit::textChanged, this, [this, onChanged] {
                showTotals();
                if (onChanged) {
                    onChanged();
                }
            });
        }
        connect(row->removeButton(), &QToolButton::clicked, this, [row, onRemove] {
            if (onRemove) {
                onRemove(row);
            }
        });
    }

    auto* add = new IconLabelButton(kit::asWritten(l10n->tplAddLine()));
    add->setObjectName(QStringLiteral("tpl-add-line"));
    add->setIcon(flowIcon(KitIcon::add, kit::colorsFor(this).ink));
    connect(add, &QPushButton::clicked, this, [onAdd] {
        if (onAdd) {
            onAdd();
        }
    });
    auto* addRow = new QWidget;
    auto* ah = kit::row(addRow, {});
    ah->addWidget(add);
    ah->addStretch(1);
    children << addRow;

    auto* totals = new QWidget;
    auto* tv = kit::column(totals, {0, 12, 0, 0}, 4);
    // Adds one line with the amount pushed to the trailing edge, and returns its widget so that
    // the tax line can be hidden as a whole.
    const auto line = [tv](KitLabel* label, KitLabel* amount) {
        auto* row = new QWidget;
        auto* h = kit::row(row, {0, 2, 0, 2});
        h->addWidget(label, 1);
        h->addWidget(amount);
        tv->addWidget(row);
        return row;
    };
    _subtotal = new KitLabel(QString(), totalsStyle, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    _subtotal->setObjectName(QStringLiteral("tpl-subtotal"));
    line(new KitLabel(l10n->tplSubtotal(), totalsStyle), _subtotal);
    _taxLabel = new KitLabel(QString(), totalsStyle);
    _tax = new KitLabel(QString(), totalsStyle, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    _tax->setObjectName(QStringLiteral("tpl-tax"));
    _taxRow = line(_taxLabel, _tax);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("orvelDivider"));
    tv->addWidget(divider);
    _total = new KitLabel(QString(), totalStyle, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    _total->setObjectName(QStringLiteral("tpl-total"));
    line(new KitLabel(l10n->tplTotal(), totalStyle), _total);
    children << totals;

    auto* group = new OptionGroup(templateSectionTitle(*l10n, QStringLiteral("items")), QString(), children);
    outer->addWidget(group);
    // Has to come last, since it writes to the labels created above.
    showTotals();
}

QString TemplateItemsEditor::_percent(double x)
{
    // 20.0 gives "20" and 7.5 gives "7.5". The checks come before the cast because converting a
    // double outside the range of qint64 is undefined.
    if (std::isfinite(x) && x == std::trunc(x) && std::abs(x) < 1e15) {
        return QString::number(qint64(x));
    }
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

void TemplateItemsEditor::setTerms(QString currency, QString taxPercent)
{
    _currency = std::move(currency);
    _taxPercent = std::move(taxPercent);
    showTotals();
}

double TemplateItemsEditor::rate() const
{
    return parseAmount(_taxPercent, 0, 1000);
}

InvoiceTotals TemplateItemsEditor::totals() const
{
    QList<TemplateLineItem> items;
    for (const TemplateItemRow* row : _rows) {
        if (const auto item = row->item()) {
            items << *item;
        }
    }
    return InvoiceTotals::of(items, rate());
}

QString TemplateItemsEditor::subtotalText() const
{
    return _subtotal->text();
}

QString TemplateItemsEditor::taxText() const
{
    // isHidden() tells whether the line itself was hidden; isVisible() would also be false while
    // the window is not yet shown.
    return _taxRow->isHidden() ? QString() : _tax->text();
}

QString TemplateItemsEditor::totalText() const
{
    return _total->text();
}

void TemplateItemsEditor::showTotals()
{
    const InvoiceTotals sums = totals();
    // With "$" the amounts begin with "$ "; without a currency the space is dropped as well.
    const QString prefix = _currency.isEmpty() ? QString() : _currency + QLatin1Char(' ');
    _subtotal->setText(prefix + InvoiceTotals::format(sums.subtotal));
    const double taxRate = rate();
    // A rate of 0 hides the whole tax line. Its texts are set all the same, so they are current
    // whenever a later rate shows it.
    _taxRow->setVisible(taxRate > 0);
    _taxLabel->setText(catalogueOf(this)->tplTaxLine(_percent(taxRate)));
    _tax->setText(prefix + InvoiceTotals::format(sums.tax));
    _total->setText(prefix + InvoiceTotals::format(sums.total()));
}

} // namespace orvel
