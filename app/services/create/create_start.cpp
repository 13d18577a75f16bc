/*
 * Builds the block list of a new document in one pass: page settings first, then the sample blocks
 * of the chosen start. Two small helpers wrap texts and headings into blocks, and the other kinds
 * are made in place. The wording comes from the localizations passed in, so the result depends on
 * them and, for a letter, on the current date.
 */
#include "services/create/create_start.h"

#include "l10n/app_localizations.h"

#include <QDate>

namespace orvel {

namespace {

// The fields are set by name, so whatever else a TextBlock holds keeps its default.
CreateBlock textBlock(QString text, CreateAlign align, QRgb color, double size)
{
    TextBlock block;
    block.text = std::move(text);
    block.align = align;
    block.color = color;
    block.fontSize = size;
    return CreateBlock::make(block);
}

CreateBlock headingBlock(QString text, int level, CreateAlign align, QRgb color)
{
    return CreateBlock::make(HeadingBlock{std::move(text), level, align, color});
}

} // namespace

QString toString(CreateStart start)
{
    switch (start) {
    case CreateStart::blank: return QStringLiteral("blank");
    case CreateStart::report: return QStringLiteral("report");
    case CreateStart::flyer: return QStringLiteral("flyer");
    case CreateStart::letter: return QStringLiteral("letter");
    }
    // Reached when start holds a value outside the enumerators; it then reads as blank.
    return QStringLiteral("blank");
}

QString createToday() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

CreateDocument startingDocument(CreateStart start, TemplatePaper paper, const AppLocalizations& l10n)
{
    CreateDocument document;
    document.settings.paper = paper;
    document.settings.margin = 54;
    // A flyer is the one start that goes without page numbers.
    document.settings.pageNumbers = start != CreateStart::flyer;
    switch (start) {
    case CreateStart::blank:
        break;
    case CreateStart::report:
        // Colours are alpha first, so the leading FF makes them opaque. The empty QString cells
        // leave the plan and actual columns for the user to fill in.
        document.blocks = {
            headingBlock(l10n.createSampleTitle(), 1, CreateAlign::left, 0xFF2F55E8),
            textBlock(l10n.createSampleSubtitle(), CreateAlign::left, 0xFF5F6368, 14),
            CreateBlock::make(DividerBlock{}),
            headingBlock(l10n.createSampleHeading(), 2, CreateAlign::left, createInkColor),
            textBlock(l10n.createSampleBody(), CreateAlign::left, createInkColor, 12),
            CreateBlock::make(TableBlock{{{l10n.createSampleItem(), l10n.createSamplePlan(), l10n.createSampleActual()},
                                          {l10n.createSampleRevenue(), QString(), QString()},
                                          {l10n.createSampleCosts(), QString(), QString()}},
                                         true}),
        };
        break;
    case CreateStart::flyer:
        // The spacer comes first, so the centred title starts below the top margin.
        document.blocks = {
            CreateBlock::make(SpacerBlock{40}),
            headingBlock(l10n.createSampleFlyerTitle(), 1, CreateAlign::center, 0xFFFF5B1A),
            CreateBlock::make(PhotoBlock{std::nullopt, 1, CreateAlign::center, QString()}),
            textBlock(l10n.createSampleFlyerText(), CreateAlign::center, createInkColor, 16),
        };
        break;
    case CreateStart::letter:
        // The date is stored as plain text when the letter is made, so it does not change when the
        // document is opened on a later day.
        document.blocks = {
            textBlock(l10n.createSampleSender(), CreateAlign::right, createInkColor, 12),
            CreateBlock::make(SpacerBlock{16}),
            textBlock(createToday(), CreateAlign::left, createInkColor, 12),
            CreateBlock::make(SpacerBlock{16}),
            textBlock(l10n.createSampleLetterBody(), CreateAlign::left, createInkColor, 12),
        };
        break;
    }
    return document;
}

} // namespace orvel
