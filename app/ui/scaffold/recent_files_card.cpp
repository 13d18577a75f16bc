/*
 * Finds recent files that a tool can take and shows them as a column of rows with a browse button
 * below. The lookup hands back plain paths, so the card itself never touches the library. With a
 * single file allowed, a click on a row passes its path straight to onTake. With several, clicks
 * only change the ticked set, and the use button passes on what selected() gathers from it.
 */
#include "ui/scaffold/recent_files_card.h"

#include "l10n/app_localizations.h"
#include "services/library/library_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/scaffold/recent_row.h"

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
        // An exception ends here, so the caller gets the same empty list as for a null library and
        // cannot tell the two apart.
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
    auto* heading = new MonoLabel(l10n.uiRecentInOrvel());
    kit::setAccessibleRole(heading, QAccessible::Heading);
    layout->addWidget(heading);
    for (const QString& file : std::as_const(_files)) {
        auto* row = new RecentRow(file, multiple);
        row->setEnabled(enabled);
        if (multiple) {
            // The checked state is set again from _selected after the toggle, so the tick shown
            // follows the set that selected() reads and not the button's own flip.
            connect(row, &QAbstractButton::clicked, this, [this, row, file] {
                toggle(file);
                row->setChecked(_selected.contains(file));
            });
        } else {
            connect(row, &QAbstractButton::clicked, this, [onTake, file] { onTake({file}); });
        }
        layout->addWidget(row);
    }
    if (multiple) {
        // Shown once a file is ticked.
        _use = new QPushButton;
        _use->setObjectName(QStringLiteral("recent-use"));
        _use->setProperty("orvelButton", QStringLiteral("filled"));
        _use->setEnabled(enabled);
        _use->setVisible(false);
        // The list is gathered at the click, not when the button is made, so it holds the ticks of
        // that moment.
        connect(_use, &QPushButton::clicked, this, [this, onTake] { onTake(selected()); });
        layout->addWidget(_use);
    }
    auto* browse = new IconLabelButton(flowIcon(KitIcon::folderOpen, kit::colorsFor(this).ink),
                                       kit::asWritten(l10n.uiBrowseDevice()));
    browse->setObjectName(QStringLiteral("recent-browse"));
    browse->setEnabled(enabled);
    // onBrowse and onTake are called without a check, so both must hold a function.
    connect(browse, &QPushButton::clicked, this, [onBrowse] { onBrowse(); });
    layout->addWidget(browse);
    if (!footNote.isEmpty()) {
        layout->addWidget(new KitLabel(footNote, kit::smallStyle, 3, Qt::AlignCenter));
    }
    auto* outer = kit::column(this, {});
    if (asCard) {
        outer->addWidget(new AppCard(column));
    } else {
        outer->addWidget(column);
    }
}

QStringList RecentFilesCard::selected() const
{
    QStringList chosen;
    // Walks the list and not the set, because a QSet has no fixed order: with a, b, c listed and c
    // ticked before a, the result is a, c.
    for (const QString& file : _files) {
        if (_selected.contains(file)) {
            chosen << file;
        }
    }
    return chosen;
}

void RecentFilesCard::toggle(const QString& file)
{
    // remove() returns false when the file was not ticked, so one call both tests and unticks. A
    // first click on a file inserts it and the button counts 1; a second takes it out, the set is
    // empty and the button hides again.
    if (!_selected.remove(file)) {
        _selected.insert(file);
    }
    // Null when only one file may be taken, as the constructor makes the button for several files
    // only.
    if (_use) {
        const auto catalogue = catalogueOf(this);
        _use->setText(kit::asWritten(catalogue->uiRecentUseSelected(int(_selected.size()))));
        _use->setVisible(!_selected.isEmpty());
    }
}

} // namespace orvel
