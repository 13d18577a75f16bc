#pragma once
// The trailing title-bar actions every viewer shows: the viewer's own
// leading buttons, then share, then a menu of further actions built each
// time it opens (print when the file can print, e-mail where the platform
// can compose mail, convert to PDF for DOCX,
// XLSX and PPTX, open in another app). Each action reports its own failure.
#include "core/document_type.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace orvel {

enum class ViewerMenuEntry { print, email, convertToPdf, openExternally };

// The entries of the more-actions menu for file of type, in order; email:
// whether the platform can compose mail with attachments.
QList<ViewerMenuEntry> viewerMenuEntries(const QString& file, DocumentType type, bool email = false);

// leading (unchanged), the share button ("ViewerShare") and the menu button
// ("ViewerMore"); the caller places them in its bar and owns them.
QList<QWidget*> viewerActions(QWidget* context, const QString& file, DocumentType type, QList<QWidget*> leading = {});

} // namespace orvel
