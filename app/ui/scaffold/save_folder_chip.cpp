/*
 * Draws the save-folder button and keeps it in step with the storage service. The label is not
 * stored: text() works it out from the setting and the catalogue on each call, and measuring,
 * painting and the accessible name all use it. A change therefore only has to renew the accessible
 * name, the geometry and the picture. A click starts the picker, and a changed folder comes back
 * through the service's signal.
 */
#include "ui/scaffold/save_folder_chip.h"

#include "l10n/app_localizations.h"
#include "scope/file_action_hooks.h"
#include "services/library/storage_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QCoroTask>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace orvel {

namespace {
constexpr int chipHeight = 30, padH = 12, glyphSize = 18, gap = 6;

TextStyle chipText(const QWidget* w)
{
    return kit::mono(w, kit::roles(w).body);
}
} // namespace

SaveFolderChip::SaveFolderChip(StorageService* storage, QWidget* parent) : QAbstractButton(parent), _storage(storage)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Without a storage service the chip stays visible but disabled, and its label reads as the
    // automatic choice.
    setEnabled(_storage != nullptr);
    setAccessibleName(text());
    connect(this, &QAbstractButton::clicked, this, &SaveFolderChip::openPicker);
    if (_storage) {
        connect(_storage, &StorageService::saveFolderChanged, this, [this] {
            setAccessibleName(text());
            // Another folder name has another width, so the layout must ask for sizeHint() again;
            // a repaint alone would keep the old width.
            updateGeometry();
            update();
        });
    }
}

QString SaveFolderChip::text() const
{
    // Asked for its size before it is placed in a window: the language on screen.
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const auto folder = _storage ? _storage->saveFolder() : std::nullopt;
    // Only the last part of the path is shown: "/data/Scans" reads as "Scans".
    return l10n.uiSavingTo(folder ? QFileInfo(*folder).fileName() : l10n.uiSaveAutomaticShort());
}

bool SaveFolderChip::event(QEvent* event)
{
    // The width was first measured outside the window, in another font and
    // language: measure again once the chip is placed and shown.
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::LanguageChange:
    case QEvent::StyleChange:
        setAccessibleName(text());
        updateGeometry();
        break;
    default:
        break;
    }
    // The base class still gets every event, including those handled above.
    return QAbstractButton::event(event);
}

QSize SaveFolderChip::sizeHint() const
{
    const int label = int(std::ceil(kit::textWidth(chipText(this), text())));
    // Padding and icons take 2 * 12 + 2 * (18 + 6) = 72, so a label 100 wide gives 174 with the 2
    // spare pixels. The text width is rounded up so that a fraction is not cut off.
    return {2 * padH + 2 * (glyphSize + gap) + label + 2, chipHeight};
}

QSize SaveFolderChip::minimumSizeHint() const
{
    // Room for the icons and a few letters; a narrow panel cuts the name.
    return {2 * padH + 2 * (glyphSize + gap) + 48, chipHeight};
}

void SaveFolderChip::openPicker()
{
    if (const auto& pick = FileActionHooks::of(this).pickSaveFolder; pick && _storage) {
        // The chip can be deleted while the picker is open, hence the QPointer. Nothing is done
        // with the outcome here, because the saveFolderChanged handler does the refresh.
        QCoro::connect(pick(QPointer<QWidget>(this)), this, [] {});
    }
}

void SaveFolderChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const bool hover = isEnabled() && underMouse();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    kit::paintBox(p, rect(), kit::radius(this, 999), hover ? r.canvas : r.surface, r.rule, kit::borderWidth(this, 1));
    const double top = (height() - glyphSize) / 2.0;
    // The two icons swap ends with the reading direction: in a chip 200 wide the folder starts at
    // 12, or at 200 - 12 - 18 = 170 right to left.
    const QRectF lead(rtl ? width() - padH - glyphSize : padH, top, glyphSize, glyphSize);
    const QRectF trail(rtl ? padH : width() - padH - glyphSize, top, glyphSize, glyphSize);
    const bool automatic = !_storage || !_storage->saveFolder();
    paintKitIcon(p, automatic ? KitIcon::folder : KitIcon::folderFilled, lead, r.body);
    paintKitIcon(p, KitIcon::arrowDropDown, trail, r.body);
    // The same 36 is taken off both ends, so one rectangle serves both directions; at the minimum
    // width of 120 it leaves 48 for the text.
    const QRectF label = QRectF(rect()).adjusted(padH + glyphSize + gap, 0, -(padH + glyphSize + gap), 0);
    kit::drawText(p, label, text(), chipText(this), Qt::AlignVCenter | Qt::AlignLeading);
}

} // namespace orvel
