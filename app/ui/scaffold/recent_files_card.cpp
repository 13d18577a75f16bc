#include "ui/scaffold/recent_files_card.h"

#include "l10n/app_localizations.h"
#include "services/library/library_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_tile.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

JobTask<QStringList> loadRecent(LibraryService* library, Accepts accepts)
{
    QStringList files;
    if (!library) {
        co_return files;
    }
    try {
        // Named outside the co_await: GCC 12 frees temporaries inside one twice.
        std::function<bool(const QString&)> accept = [accepts](const QString& p) { return accepts(p); };
        const QList<LibraryFile> recent = co_await library->recent(std::move(accept), 4);
        for (const LibraryFile& f : recent) {
            files << f.file;
        }
    } catch (...) {
        files.clear();
    }
    co_return files;
}

RecentFilesCard::RecentFilesCard(QStringList files, bool multiple, std::function<void(QStringList)> onTake,
                                 std::function<void()> onBrowse, const QString& footNote, bool enabled, QWidget* parent,
                                 bool asCard)
    : QWidget(parent), _files(std::move(files))
{
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    auto* column = new QWidget;
    auto* layout = kit::column(column, {}, 4);
    layout->addWidget(new MonoLabel(l10n.uiRecentInOrvel()));
    QPushButton* use = nullptr;
    if (multiple) {
        use = new QPushButton(kit::asWritten(l10n.uiRecentUseSelected(0)));
        use->setProperty("orvelButton", QStringLiteral("filled"));
        use->setEnabled(false);
    }
    for (const QString& file : _files) {
        QWidget* trailing = nullptr;
        std::function<void()> tap;
        if (multiple) {
            auto* box = new QCheckBox;
            box->setEnabled(enabled);
            trailing = box;
            connect(box, &QCheckBox::toggled, this, [this, file, use, catalogue](bool on) {
                on ? _ticked.append(file) : void(_ticked.removeAll(file));
                use->setText(kit::asWritten(catalogue->uiRecentUseSelected(int(_ticked.size()))));
                use->setEnabled(!_ticked.isEmpty());
            });
            tap = [box] { box->toggle(); };
        } else {
            tap = [onTake, file] { onTake({file}); };
        }
        auto* tile = new FileTile(file, enabled ? tap : std::function<void()>{}, trailing);
        layout->addWidget(tile);
    }
    if (use) {
        connect(use, &QPushButton::clicked, this, [this, onTake] { onTake(_ticked); });
        use->setEnabled(false);
        layout->addWidget(use);
    }
    auto* browse = new QPushButton(kit::asWritten(l10n.uiBrowseDevice()));
    browse->setEnabled(enabled);
    connect(browse, &QPushButton::clicked, this, [onBrowse] { onBrowse(); });
    layout->addWidget(browse);
    if (!footNote.isEmpty()) {
        layout->addWidget(new KitLabel(footNote, kit::smallStyle, 3));
    }
    auto* outer = kit::column(this, {});
    if (asCard) {
        outer->addWidget(new AppCard(column));
    } else {
        outer->addWidget(column);
    }
}

} // namespace orvel
