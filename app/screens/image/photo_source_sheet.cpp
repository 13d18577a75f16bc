/*
 * Shows a sheet with three photo sources and returns the chosen one, or nothing if the sheet is
 * dismissed. The choice travels as the dialog's result code: sourceRow() adds one to the enum
 * value when its button is pressed, and showPhotoSourceSheet() subtracts it again after the wait.
 */
#include "screens/image/photo_source_sheet.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/sheet_handle.h"
#include "ui/library/sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

namespace orvel {

namespace {

QWidget* sourceRow(QDialog* sheet, KitIcon icon, const QString& text, const QString& hint, PhotoSource answer,
                   const QString& key)
{
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* column = kit::column(row, {}, 2);
    // The shift by one keeps a source whose value is 0 apart from QDialog::Rejected, which is also
    // 0.
    auto* button = new KitButton(KitButton::Kind::text, icon, text, [sheet, answer] { sheet->done(1 + int(answer)); });
    button->setObjectName(key + QStringLiteral("Button"));
    column->addWidget(button, 0, Qt::AlignLeading);
    // A row without a hint gets no second label.
    if (!hint.isEmpty()) {
        auto* second = new KitLabel(hint, kit::bodyStyle, 3);
        second->setContentsMargins(44, 0, 0, 0);
        column->addWidget(second);
    }
    return row;
}

} // namespace

QCoro::Task<std::optional<PhotoSource>> showPhotoSourceSheet(QPointer<QWidget> context)
{
    // If the widget is already gone there is nothing to open the sheet on, which counts as no
    // choice.
    if (!context) {
        co_return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(context);
    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("photoSource"));
    // The cast is unchecked, so it relies on makeSheet() giving the dialog a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
    layout->addWidget(new SheetHandle(20));
    auto* title = new KitLabel(l10n.photoSourceTitle(), kit::bodyStyle);
    title->setObjectName(QStringLiteral("photoSourceTitle"));
    layout->addWidget(title);
    layout->addWidget(sourceRow(sheet, KitIcon::image, l10n.photoSourcePhotos(), QString(), PhotoSource::photos,
                                QStringLiteral("photo-source-photos")));
    layout->addWidget(sourceRow(sheet, KitIcon::folder, l10n.photoSourceFiles(), QString(), PhotoSource::files,
                                QStringLiteral("photo-source-files")));
    layout->addWidget(sourceRow(sheet, KitIcon::cloud, l10n.photoSourceCloud(), l10n.cloudPickHint(),
                                PhotoSource::cloud, QStringLiteral("photo-source-cloud")));
    QCoro::Task<int> running = runSheet(context, sheet);
    const int result = co_await std::move(running);
    // A code of 0 means no source was chosen. A code of 3, for example, becomes PhotoSource(2).
    if (result <= 0) {
        co_return std::nullopt;
    }
    co_return PhotoSource(result - 1);
}

} // namespace orvel
