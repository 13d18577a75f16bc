/*
 * Builds modal sheets and runs them over a window. A caller gets an empty dialog from makeSheet,
 * fills its layout and hands it to runSheet, which waits for the overlay to close. chooseIfCurrent
 * closes with reject(), so a choice made through it must be stored by its callback and cannot be
 * read from the sheet's result.
 */
#include "ui/library/sheet.h"

#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

QDialog* makeSheet(QWidget* context, const QString& title)
{
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("orvelDialog")); // styled as the other dialog routes
    sheet->setAutoFillBackground(true);
    sheet->setMinimumWidth(360);
    sheet->setMaximumWidth(520);
    if (context && context->window()) {
        // At most 70 percent of the window's height, but never capped below 240: a window 1000
        // high allows 700, one 300 high allows 240 instead of 210.
        sheet->setMaximumHeight(std::max(240, int(context->window()->height() * 0.7)));
    }
    auto* layout = kit::column(sheet, {16, 16, 16, 16}, 8);
    if (!title.isEmpty()) {
        auto* heading = new PlainLabel(title, sheet);
        heading->setObjectName(QStringLiteral("orvelSheetTitle"));
        heading->setFont(kit::fontOf(ThemeScope::of(context).text.titleMedium, title));
        heading->setWordWrap(true);
        layout->addWidget(heading);
    }
    return sheet;
}

QCoro::Task<int> runSheet(QPointer<QWidget> context, QDialog* sheet)
{
    if (!context) {
        // The sheet was made without a parent and no overlay takes it over here, so it is deleted.
        // The caller must not touch it after runSheet.
        delete sheet;
        co_return QDialog::Rejected;
    }
    auto* overlay = new DialogOverlay(context->window(), sheet, true);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // Resume outside the overlay's own close, so what follows may open the
    // next route.
    QTimer later;
    later.setSingleShot(true);
    later.start(0);
    co_await later;
    co_return result;
}

bool chooseIfCurrent(const QWidget* inside, const std::function<void()>& choose)
{
    DialogOverlay* overlay = inside ? DialogOverlay::hostOf(inside) : nullptr;
    if (!overlay || !overlay->isCurrent() || !overlay->dialog()) {
        return false;
    }
    choose();
    overlay->dialog()->reject();
    return true;
}

} // namespace orvel
