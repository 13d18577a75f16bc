#pragma once
// CornerPicker: the choice of a page corner as four chips (top left, top
// right, bottom left, bottom right), wrapped into rows 8 apart. The chosen
// corner's chip is selected; a tap on any chip, the selected one too,
// reports that chip's corner. setCorner moves the selection.
#include "sheaf/types/pdf_enums.h"
#include "ui/flow/wrap_row.h"

#include <QList>

#include <functional>

class QAbstractButton;

namespace orvel {

class CornerPicker : public WrapRow {
    Q_OBJECT
public:
    CornerPicker(sheaf::PdfCorner corner, std::function<void(sheaf::PdfCorner)> onChanged, QWidget* parent = nullptr);

    sheaf::PdfCorner corner() const { return _corner; }
    void setCorner(sheaf::PdfCorner corner);
    // The chips in their order.
    const QList<QAbstractButton*>& chips() const { return _chips; }

private:
    sheaf::PdfCorner _corner;
    std::function<void(sheaf::PdfCorner)> _onChanged;
    QList<QAbstractButton*> _chips;
};

} // namespace orvel
