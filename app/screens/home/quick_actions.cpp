/*
 * One pass over the files picks two PDFs, and the actions are then appended in a fixed order:
 * compress if it applies, merge, sign. The picks are pointers into the caller's list, while the
 * returned actions hold their own copies of the paths.
 */
#include "screens/home/quick_actions.h"

#include "core/document_type.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"

#include <QFileInfo>

namespace orvel {

QList<QuickAction> quickActionsFor(const QList<LibraryFile>& files, const AppLocalizations& l10n)
{
    const LibraryFile* newest = nullptr;
    const LibraryFile* largest = nullptr;
    for (const LibraryFile& f : files) {
        if (fileKindOf(f.file) != FileKind::pdf) {
            continue;
        }
        // The first PDF met counts as the newest, which relies on the list's order; dates are not
        // compared.
        if (!newest) {
            newest = &f;
        }
        // Strictly greater: among equal sizes the earliest (newest) stays.
        if (!largest || f.size > largest->size) {
            largest = &f;
        }
    }
    QList<QuickAction> actions;
    // Without a PDF largest is null, and the compress action is left out.
    if (largest && largest->size >= quickCompressBytes) {
        actions.append({ToolId::compressPdf, l10n.desktopQuickCompress(),
            l10n.desktopQuickCompressWhy(QFileInfo(largest->file).fileName(), formatBytes(largest->size)),
            largest->file});
    }
    actions.append({ToolId::mergePdf, l10n.desktopQuickMerge(), l10n.desktopQuickMergeWhy(), std::nullopt});
    actions.append({ToolId::signPdf, l10n.desktopQuickSign(), l10n.desktopQuickSignWhy(),
        newest ? std::optional<QString>(newest->file) : std::nullopt});
    return actions;
}

} // namespace orvel
