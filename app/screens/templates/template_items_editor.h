#pragma once
// The line items of an invoice's details step. TemplateItemRow is one
// editable line (description, quantity, unit price), owned by the flow
// screen and kept across its rebuilds, so removing a row leaves the focus
// and text of the others in place. TemplateItemsEditor draws the rows, the
// "Add line" button and the running subtotal, tax and total, computed with
// InvoiceTotals from the very numbers the invoice layout prints.
#include "services/templates/invoice_totals.h"
#include "services/templates/template_document.h"

#include <QLineEdit>
#include <QList>
#include <QToolButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>


namespace orvel {

class KitLabel;

// Identity only: the row's block on screen is keyed by it.
struct TemplateEditingKey {};

class TemplateItemRow {
public:
    explicit TemplateItemRow(const QString& description = {}, const QString& qty = QStringLiteral("1"),
                             const QString& price = {});
    ~TemplateItemRow();
    TemplateItemRow(const TemplateItemRow&) = delete;
    TemplateItemRow& operator=(const TemplateItemRow&) = delete;

    const std::shared_ptr<const TemplateEditingKey>& key() const { return _key; }
    QLineEdit* description() const { return _description; }
    QLineEdit* qty() const { return _qty; }
    QLineEdit* price() const { return _price; }
    QToolButton* removeButton() const { return _remove; }
    // The block of the row: description and remove button, then quantity and price.
    QWidget* block() const { return _block; }

    // The row as an invoice line, or none when it has no description and a price of 0.
    std::optional<TemplateLineItem> item() const;
    // Numbers the row and sets its texts and whether it may be removed.
    void prepare(int index, bool removable);
    void dispose();

private:
    std::shared_ptr<const TemplateEditingKey> _key;
    QPointer<QWidget> _block;
    QPointer<QLineEdit> _description;
    QPointer<QLineEdit> _qty;
    QPointer<QLineEdit> _price;
    QPointer<QToolButton> _remove;
    QPointer<KitLabel> _descriptionLabel;
    QPointer<KitLabel> _qtyLabel;
    QPointer<KitLabel> _priceLabel;
};

class TemplateItemsEditor : public QWidget {
    Q_OBJECT
public:
    TemplateItemsEditor(QList<TemplateItemRow*> rows, QString currency, QString taxPercent,
                        std::function<void()> onAdd, std::function<void(TemplateItemRow*)> onRemove,
                        std::function<void()> onChanged, QWidget* parent = nullptr);

    // A number as rows and labels show it: whole values as integers, others
    // as the shortest decimal that reads back the same.
    static QString _percent(double x);

    // The currency or the tax rate text changed: the totals are drawn anew.
    void setTerms(QString currency, QString taxPercent);
    InvoiceTotals totals() const;
    double rate() const;
    // The amounts as shown ("$ 550.00"); the tax one is empty when no tax line shows.
    QString subtotalText() const;
    QString taxText() const;
    QString totalText() const;

private:
    void showTotals();

    QList<TemplateItemRow*> _rows;
    QString _currency;
    QString _taxPercent;
    KitLabel* _subtotal = nullptr;
    KitLabel* _taxLabel = nullptr;
    KitLabel* _tax = nullptr;
    QWidget* _taxRow = nullptr;
    KitLabel* _total = nullptr;
};

} // namespace orvel
