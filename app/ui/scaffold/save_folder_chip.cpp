#include "ui/scaffold/save_folder_chip.h"

#include "l10n/app_localizations.h"
#include "services/library/storage_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/theme/style_builders.h"

#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

namespace orvel {

namespace {
constexpr int chipHeight = 30, padH = 14;

QCoro::Task<void> applyFolder(QPointer<StorageService> storage, std::optional<QString> key)
{
    if (storage) {
        co_await storage->setSaveFolder(std::move(key));
    }
}

TextStyle chipText(const QWidget* w)
{
    return kit::mono(w, kit::roles(w).body);
}
} // namespace

SaveFolderChip::SaveFolderChip(StorageService* storage, QWidget* parent) : QAbstractButton(parent), _storage(storage)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setEnabled(_storage != nullptr);
    setAccessibleName(text());
    connect(this, &QAbstractButton::clicked, this, &SaveFolderChip::openPicker);
    if (_storage) {
        connect(_storage, &StorageService::saveFolderChanged, this, [this] {
            setAccessibleName(text());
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
    return QAbstractButton::event(event);
}

QSize SaveFolderChip::sizeHint() const
{
    const QString shown = kit::upperCased(this, text());
    return {int(std::ceil(kit::textWidth(chipText(this), shown))) + 2 * padH + 2, chipHeight};
}

void SaveFolderChip::openPicker()
{
    if (!_storage) {
        return;
    }
    if (_picker) {
        _picker->close();
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("saveFolderPicker"));
    _picker = menu;
    const auto catalogue = catalogueOf(this);
    const std::optional<QString> current = _storage->saveFolder();
    QAction* automatic = menu->addAction(kit::asWritten(catalogue->uiSaveAutomaticShort()));
    automatic->setCheckable(true);
    automatic->setChecked(!current);
    connect(automatic, &QAction::triggered, this,
            [this] { QCoro::connect(applyFolder(_storage, std::nullopt), this, [] {}); });
    menu->popup(mapToGlobal(QPoint(0, height())));
    QCoro::connect(fillPicker(this, menu), this, [] {});
}

QCoro::Task<void> SaveFolderChip::fillPicker(QPointer<SaveFolderChip> chip, QPointer<QMenu> menu)
{
    QStringList keys;
    try {
        QPointer<StorageService> storage = chip->_storage;
        keys = co_await storage->listUserFolders();
    } catch (const std::exception&) {
        // Without the list the main folder stays the one choice.
        co_return;
    }
    if (!chip || !menu) {
        co_return;
    }
    const std::optional<QString> current = chip->_storage->saveFolder();
    if (!keys.isEmpty()) {
        menu->addSeparator();
    }
    for (const QString& key : keys) {
        QAction* action = menu->addAction(kit::asWritten(QFileInfo(key).fileName()));
        action->setData(key);
        action->setCheckable(true);
        action->setChecked(current == key);
        StorageService* storage = chip->_storage;
        QObject::connect(action, &QAction::triggered, chip, [chip, storage, key] {
            QCoro::connect(applyFolder(storage, key), chip.data(), [] {});
        });
    }
}

void SaveFolderChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const bool hover = isEnabled() && underMouse();
    kit::paintBox(p, rect(), kit::radius(this, 999), hover ? r.canvas : r.surface, r.rule, kit::borderWidth(this, 1));
    kit::drawText(p, QRectF(rect()).adjusted(padH, 0, -padH, 0), kit::upperCased(this, text()), chipText(this), Qt::AlignCenter);
}

} // namespace orvel
