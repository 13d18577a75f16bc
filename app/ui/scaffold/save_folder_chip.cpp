#include "ui/scaffold/save_folder_chip.h"

#include "ui/catalogue_of.h"
#include "l10n/app_localizations.h"
#include "services/storage_service.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QFileInfo>
#include <QPainter>

namespace orvel {

namespace {
TextStyle chipText(const QWidget* w)
{
    MonoStyleOptions o;
    o.letterSpacing = 0.2;
    o.color = kit::roles(w).body;
    return monoStyle(w, o);
}
} // namespace

SaveFolderChip::SaveFolderChip(StorageService* storage, QWidget* parent) : QWidget(parent), _storage(storage)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (_storage) {
        connect(_storage, &StorageService::saveFolderChanged, this, [this] {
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
    return folder ? l10n.uiSavingTo(QFileInfo(*folder).fileName()) : l10n.uiSaveAutomaticShort();
}

QSize SaveFolderChip::sizeHint() const
{
    return {int(kit::textWidth(chipText(this), text().toUpper())) + 28, 30};
}

void SaveFolderChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    kit::paintBox(p, rect(), kit::radius(this, 999), r.surface, r.rule, kit::borderWidth(this, 1));
    kit::drawText(p, QRectF(rect()).adjusted(14, 0, -14, 0), text().toUpper(), chipText(this), Qt::AlignCenter);
}

} // namespace orvel
