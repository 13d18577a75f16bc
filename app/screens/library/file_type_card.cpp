/*
 * Assembles the fallback card as one framed column from the given options and returns it without a
 * parent, so whoever puts it into a layout takes ownership. The button text comes from the
 * catalogue of the context widget, the tag and its colour from fileTag. Both callbacks are called
 * without a check, so the caller must set nameInk and onOpen.
 */
#include "screens/library/file_type_card.h"

#include "l10n/app_localizations.h"
#include "screens/home/home_paint.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/label_text.h"

#include <QFileInfo>
#include <QFrame>
#include <QPushButton>

namespace orvel {

QWidget* fileTypeCard(QWidget* context, const QString& file, FileTypeCardOptions options)
{
    auto* card = new QFrame;
    card->setObjectName(options.cardName);
    card->setProperty("orvelCard", true);
    card->setMaximumWidth(320);
    auto* column = kit::column(card, {24, 24, 24, 24}, options.spacing);
    if (options.glyph) {
        column->addWidget(options.glyph, 0, Qt::AlignHCenter);
    }
    const FileTag tag = fileTag(context, file);
    auto* tagLabel = homeLabel(tag.tag, [color = tag.color, size = options.tagSize](const DesktopPalette&) {
        TextStyle s = homeText(color, size, 800);
        s.family = QStringLiteral("JetBrainsMono");
        return s;
    });
    tagLabel->setObjectName(options.namePrefix + QStringLiteral("-tag"));
    column->addWidget(tagLabel, 0, Qt::AlignHCenter);
    // Just the last suffix goes: "report.v2.pdf" is shown as "report.v2". The name takes at most
    // nameLines lines.
    column->addWidget(new KitLabel(
        QFileInfo(file).completeBaseName(),
        [ink = options.nameInk](const QWidget* w) { return homeText(ink(w), 14, 600); }, options.nameLines,
        Qt::AlignCenter));
    auto* open = new QPushButton(kit::asWritten(catalogueOf(context)->appOpen()));
    open->setObjectName(options.namePrefix + QStringLiteral("-open"));
    open->setProperty("orvelButton", QStringLiteral("filled"));
    open->setCursor(Qt::PointingHandCursor);
    // The card is the connection's context as well as the callback's argument, so nothing can call
    // onOpen with a card that is already gone.
    QObject::connect(open, &QPushButton::clicked, card, [card, onOpen = options.onOpen] { onOpen(card); });
    column->addWidget(open, 0, Qt::AlignHCenter);
    return card;
}

} // namespace orvel
