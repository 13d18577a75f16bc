#pragma once
// What the palette, the toolbar and the properties panel share about block
// kinds: the kind of a block, its label and icon, the one-line summary of the
// block list, inserting a block of a kind with its starting text, the six
// text colours; and the captions and dialog titles of the Create screens.
#include "services/create/create_editor_controller.h"

#include <QIcon>
#include <QRgb>

class QLabel;
class QPainter;
class QRectF;

namespace orvel {

class AppLocalizations;

CreateBlockKind createKindOf(const CreateBlock& block);
QString createKindName(CreateBlockKind kind);
QString createKindLabel(const AppLocalizations& l10n, CreateBlockKind kind);
// The block's line in the block list: the first line of its text, caption,
// first cell or title, at most 28 characters and "…", else the kind's label.
QString createBlockSummary(const AppLocalizations& l10n, const CreateBlock& block);
// Inserts a block of kind after the selection with the kind's starting text.
void createInsertKind(const AppLocalizations& l10n, CreateEditorController* controller, CreateBlockKind kind);

void paintCreateKindIcon(QPainter& painter, CreateBlockKind kind, const QRectF& rect, const QColor& color);
QIcon createKindIcon(CreateBlockKind kind, const QColor& color, int size = 22);

// A section caption of the Create screens: bold, small, in upper case.
QLabel* createCaptionLabel(const QString& text);
// The title of a Create dialog: bold, 1.4 times the label's size.
QLabel* createDialogTitle(const QString& text);

// The six text colours of the toolbar and the properties panel.
inline constexpr QRgb createTextColors[6] = {0xFF1B1B1F, 0xFF2F55E8, 0xFFD93A3F, 0xFF1F6B45, 0xFFFF5B1A, 0xFF5F6368};

} // namespace orvel
