/*
 * Checks the tool catalogue: its order, names, icons and texts, which tools this machine offers,
 * and how a search ranks them. What should be offered is worked out from the recognition and
 * portrait data in the default folders, so the expected lists and counts follow what is installed.
 * The search tests ask matchRank() about single tools and searchTools() about the order of a list.
 * Both read the language set by trackAppLocale(), which outlives a test, so a test that sets it
 * passes an empty pointer at its end.
 */
#include "models/app_tool.h"

#include "core/current_l10n.h"
#include "core/portrait_detector_data.h"
#include "core/text_recognition_data.h"

#include <gtest/gtest.h>

#include <QSet>

namespace orvel {
namespace {

QList<ToolId> idsOf(const QList<AppTool>& tools)
{
    QList<ToolId> ids;
    for (const AppTool& tool : tools) {
        ids.append(tool.id);
    }
    return ids;
}

// Withheld whatever data is installed; the two lists below depend on their own data.
const QList<ToolId> cameraTools = {ToolId::scan};
const QList<ToolId> portraitTools = {ToolId::passportPhoto, ToolId::removeBackground, ToolId::blurPhoto};
const QList<ToolId> recognitionTools = {ToolId::extractText, ToolId::searchablePdf, ToolId::businessCard,
                                        ToolId::receiptScan, ToolId::handwriting};

bool recognizerInstalled()
{
    return orvel::hasTextRecognitionData(orvel::defaultTextRecognitionDataFolder());
}

bool detectorInstalled()
{
    return orvel::hasPortraitDetectorData(orvel::defaultPortraitDataFolder());
}

QList<ToolId> withheldTools()
{
    // Works on a copy, so the shared lists stay as they are. With neither data set the result
    // holds 1 + 3 + 5 = 9 ids, with both just scan.
    QList<ToolId> withheld = cameraTools;
    if (!detectorInstalled()) {
        withheld += portraitTools;
    }
    if (!recognizerInstalled()) {
        withheld += recognitionTools;
    }
    return withheld;
}

TEST(ToolIdTest, DeclarationOrderAndNamesAreStable)
{
    // Fatal on a mismatch, because the at() calls below reach index 57, the last of 58.
    ASSERT_EQ(allToolIds().size(), 58);
    // The declaration order is not the catalogue order: annotatePdf is at 17 here and at 8 in
    // AppTool::all().
    EXPECT_EQ(toString(allToolIds().at(0)), QStringLiteral("pdfViewer"));
    EXPECT_EQ(toString(allToolIds().at(17)), QStringLiteral("annotatePdf"));
    EXPECT_EQ(toString(allToolIds().at(40)), QStringLiteral("passportPhoto"));
    EXPECT_EQ(toString(allToolIds().at(57)), QStringLiteral("createPdf"));
    // Two ids sharing a name would fail here, as a name can lead back to one id only.
    for (ToolId id : allToolIds()) {
        EXPECT_EQ(toolIdFromString(toString(id)), id);
    }
    EXPECT_EQ(toolIdFromString(QStringLiteral("MergePdf")), std::nullopt);
}

TEST(AppToolTest, CatalogueHoldsEveryToolOnceInCatalogueOrder)
{
    // Written out in full because it cannot be derived from allToolIds(). A new tool needs its
    // place here, and the counts of 58 and the sums in the availability test change with it.
    const QList<ToolId> expected = {ToolId::pdfViewer, ToolId::organizePdf, ToolId::mergePdf, ToolId::splitPdf, ToolId::compressPdf, ToolId::textWatermark, ToolId::imageWatermark, ToolId::pageNumbers, ToolId::annotatePdf, ToolId::cropPdf, ToolId::flattenPdf, ToolId::grayscalePdf, ToolId::removeBlankPages, ToolId::reversePages, ToolId::oddPages, ToolId::evenPages, ToolId::pdfInfo, ToolId::pdfA, ToolId::fillForm, ToolId::comparePdfs, ToolId::repairPdf, ToolId::resizePdf, ToolId::rotatePdf, ToolId::signPdf, ToolId::signatureVault, ToolId::sendForSignature, ToolId::scan, ToolId::importScans, ToolId::extractText, ToolId::businessCard, ToolId::receiptScan, ToolId::handwriting, ToolId::searchablePdf, ToolId::imagesToPdf, ToolId::wordToPdf, ToolId::excelToPdf, ToolId::powerpointToPdf, ToolId::pdfToWord, ToolId::pdfToExcel, ToolId::pdfToPowerpoint, ToolId::pdfToImages, ToolId::extractImages, ToolId::imageConverter, ToolId::textToPdf, ToolId::templates, ToolId::createPdf, ToolId::imageEditor, ToolId::compressImage, ToolId::batchImages, ToolId::passportPhoto, ToolId::stitchImages, ToolId::removeBackground, ToolId::protectPdf, ToolId::unlockPdf, ToolId::pdfPrivacy, ToolId::imagePrivacy, ToolId::blurPhoto, ToolId::redactPdf};
    EXPECT_EQ(idsOf(AppTool::all()), expected);
    EXPECT_EQ(QSet<ToolId>(expected.begin(), expected.end()).size(), 58);
    for (ToolId id : allToolIds()) {
        EXPECT_EQ(AppTool::byId(id).id, id);
    }
    EXPECT_EQ(AppTool::all().indexOf(AppTool::byId(ToolId::annotatePdf)), 8);
    // createPdf stands between templates and imageEditor, yet its category is pdf, so a category
    // cannot be read from the position.
    EXPECT_EQ(AppTool::byId(ToolId::createPdf).category, ToolCategory::pdf);
    EXPECT_EQ(AppTool::byId(QStringLiteral("mergePdf"))->id, ToolId::mergePdf);
    EXPECT_EQ(AppTool::byId(QStringLiteral("nope")), std::nullopt);
}

TEST(AppToolTest, IconsAreFixedAndOnlyThreeMirror)
{
    QSet<QString> mirrored;
    for (const AppTool& tool : AppTool::all()) {
        EXPECT_FALSE(tool.icon.iconName().isEmpty());
        if (tool.icon.mirrorInRtl) {
            mirrored.insert(toString(tool.id));
        }
    }
    // Compared as a set over the whole catalogue, so a missing flag fails as well as an extra one.
    EXPECT_EQ(mirrored, (QSet<QString>{"pdfViewer", "mergePdf", "splitPdf"}));
    EXPECT_EQ(AppTool::byId(ToolId::pdfToWord).icon.iconName(), QStringLiteral("edit_document"));
    EXPECT_TRUE(AppTool::byId(ToolId::pdfToWord).icon.filled);
    // Tools may share an icon, as these two do; just the five listed next need one of their own.
    EXPECT_EQ(AppTool::byId(ToolId::handwriting).icon.iconName(), AppTool::byId(ToolId::annotatePdf).icon.iconName());
    // The implementer's picks stay distinct from every other tool's icon.
    for (ToolId own : {ToolId::pdfToPowerpoint, ToolId::templates, ToolId::createPdf, ToolId::compressImage,
                       ToolId::stitchImages}) {
        for (const AppTool& other : AppTool::all()) {
            if (other.id != own) {
                EXPECT_NE(other.icon.iconName(), AppTool::byId(own).icon.iconName()) << toString(own).toStdString();
            }
        }
    }
}

TEST(AppToolTest, EnglishTitlesSubtitlesAndLabels)
{
    EXPECT_EQ(AppTool::byId(ToolId::pdfViewer).title(), QStringLiteral("View PDF"));
    EXPECT_EQ(AppTool::byId(ToolId::splitPdf).subtitle(), QStringLiteral("Break into parts every N pages"));
    EXPECT_EQ(AppTool::byId(ToolId::protectPdf).title(), QStringLiteral("Protect PDF"));
    EXPECT_EQ(AppTool::byId(ToolId::unlockPdf).title(), QStringLiteral("Unlock PDF"));
    EXPECT_EQ(AppTool::byId(ToolId::createPdf).title(), QStringLiteral("Create PDF"));
    EXPECT_EQ(AppTool::byId(ToolId::receiptScan).title(), QStringLiteral("Scan receipt"));
    EXPECT_EQ(AppTool::byId(ToolId::templates).subtitle(), QStringLiteral("Fill in a form, get a finished PDF"));
    // Passing a catalogue by reference reads Arabic texts without touching the tracked language,
    // so the English checks after it still hold.
    const std::unique_ptr<AppLocalizations> arabic = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    EXPECT_EQ(AppTool::byId(ToolId::pdfA).title(*arabic), QStringLiteral("PDF/A"));
    EXPECT_EQ(toolCategoryLabel(ToolCategory::pdf, *arabic), QStringLiteral("PDF"));
    const auto english = currentL10n();
    EXPECT_EQ(toolCategoryLabel(ToolCategory::security, *english), QStringLiteral("Privacy & security"));
    EXPECT_EQ(toolCategoryLabel(ToolCategory::sign, *english), QStringLiteral("Sign"));
    for (const AppTool& tool : AppTool::all()) {
        EXPECT_FALSE(tool.title().isEmpty());
        EXPECT_FALSE(tool.subtitle().isEmpty());
    }
}

TEST(AppToolTest, CameraToolsAndRecognitionWithoutItsDataAreNotOffered)
{
    const QList<ToolId> withheld = withheldTools();
    for (ToolId id : allToolIds()) {
        // An equality checks both directions: a withheld tool that is offered fails, and so does
        // an available one that is missing.
        EXPECT_EQ(isToolAvailable(id), !withheld.contains(id)) << toString(id).toStdString();
    }
    const QList<AppTool> offered = availableFrom();
    // 58 tools less one camera and three portrait tools make 54 with recognition data, and 49
    // without its five. Portrait data adds three, so the most is 57.
    EXPECT_EQ(offered.size(), (recognizerInstalled() ? 54 : 49) + (detectorInstalled() ? 3 : 0));
    for (const AppTool& tool : offered) {
        EXPECT_TRUE(isToolAvailable(tool.id));
    }
    // Compares positions in AppTool::all(), so gaps left by withheld tools are fine while two
    // swapped tools are not.
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end(), [](const AppTool& a, const AppTool& b) {
        return AppTool::all().indexOf(a) < AppTool::all().indexOf(b);
    }));
    EXPECT_TRUE(isToolAvailable(ToolId::importScans));
    // The function filters and nothing more: both scan entries drop out, and the next check shows
    // that a repeated id stays repeated.
    EXPECT_EQ(availableToolIds({ToolId::scan, ToolId::mergePdf, ToolId::scan}), QList<ToolId>{ToolId::mergePdf});
    EXPECT_EQ(availableToolIds({ToolId::mergePdf, ToolId::mergePdf}), (QList<ToolId>{ToolId::mergePdf, ToolId::mergePdf}));
    EXPECT_EQ(offeredToolCategories(),
              (QList<ToolCategory>{ToolCategory::pdf, ToolCategory::sign, ToolCategory::scan, ToolCategory::images,
                                   ToolCategory::convert, ToolCategory::security}));
}

TEST(ToolSearchTest, RanksByTitleThenWordsThenSubtitle)
{
    // A lower rank is better: 0 for the title, 1 for the tool's further words, 2 for the subtitle,
    // nullopt for no match.
    struct Case {
        const char* query;
        ToolId tool;
        std::optional<int> rank;
    };
    // Every word of the query must match, and the worst one sets the rank. For mergePdf "merge"
    // gives 0 and "join" pulls "merge join" to 1, while "merge divide" fails on its second word.
    // Letter case, outer blanks and word order do not count.
    const Case cases[] = {
        {"split", ToolId::splitPdf, 0},
        {"  SPLIT\t", ToolId::splitPdf, 0},
        {"divide", ToolId::splitPdf, 1},
        {"parts", ToolId::splitPdf, 2},
        {"zebra", ToolId::splitPdf, std::nullopt},
        {"pdf info", ToolId::pdfInfo, 0},
        {"info pdf", ToolId::pdfInfo, 0},
        {"pdf", ToolId::mergePdf, 0},
        {"pdfs", ToolId::mergePdf, 0},
        {"merge divide", ToolId::mergePdf, std::nullopt},
        {"merge join", ToolId::mergePdf, 1},
        {"join several", ToolId::mergePdf, 2},
        {"", ToolId::redactPdf, 0},
        {"   ", ToolId::redactPdf, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppTool::byId(c.tool).matchRank(QString::fromUtf8(c.query)), c.rank) << c.query;
    }
}

TEST(ToolSearchTest, BlankQueryKeepsTheGivenOrder)
{
    EXPECT_EQ(idsOf(searchTools(availableFrom(), QString())), idsOf(availableFrom()));
    EXPECT_EQ(idsOf(searchTools(availableFrom(), QStringLiteral("   "))), idsOf(availableFrom()));
}

TEST(ToolSearchTest, EqualRanksKeepTheGivenOrder)
{
    // The same five tools as recognitionTools, but in catalogue order, which is what a tie between
    // them must keep.
    EXPECT_EQ(idsOf(searchTools(AppTool::all(), QStringLiteral("ocr"))),
              (QList<ToolId>{ToolId::extractText, ToolId::businessCard, ToolId::receiptScan, ToolId::handwriting,
                             ToolId::searchablePdf}));
    // No tool outside those five matches the word, so without recognition data nothing is left to
    // find.
    EXPECT_EQ(searchTools(availableFrom(), QStringLiteral("ocr")).isEmpty(), !recognizerInstalled());
    // A better rank wins over the given order.
    const QList<AppTool> given = {AppTool::byId(ToolId::pdfInfo), AppTool::byId(ToolId::splitPdf),
                                  AppTool::byId(ToolId::organizePdf)};
    // The given list comes back reversed. As ties keep their place, this takes three different
    // ranks, with organizePdf best and pdfInfo last.
    EXPECT_EQ(idsOf(searchTools(given, QStringLiteral("pages"))),
              (QList<ToolId>{ToolId::organizePdf, ToolId::splitPdf, ToolId::pdfInfo}));
}

// The word a user types for a tool finds it in every language, also where
// neither its title there nor its English title holds that word.
TEST(ToolSearchTest, TheCommonWordForAToolFindsItInEveryLanguage)
{
    const struct {
        const char* query;
        ToolId tool;
    } cases[] = {
        {"annot", ToolId::annotatePdf},
        {"markup", ToolId::annotatePdf},
        {"highlight", ToolId::annotatePdf},
        {"docx", ToolId::pdfToWord},
        {"xlsx", ToolId::pdfToExcel},
        {"pptx", ToolId::pdfToPowerpoint},
        {"black and white", ToolId::grayscalePdf},
    };
    for (const char* language : {"en", "ar", "cs", "de", "es", "fa", "fa_AF", "fr", "hi", "it", "nl", "pl", "ps", "pt",
                                 "ro", "sv", "tr", "ur"}) {
        // "fa_AF" splits into fa and AF. "de" has no second part, and value(1) then gives an empty
        // region where tag[1] would be out of range.
        const QStringList tag = QString::fromLatin1(language).split(u'_');
        trackAppLocale(std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(Locale(tag[0], tag.value(1)))));
        for (const auto& c : cases) {
            EXPECT_TRUE(idsOf(searchTools(AppTool::all(), QString::fromLatin1(c.query))).contains(c.tool))
                << language << " " << c.query;
        }
        // Draw and mark up comes before Flatten, which holds the word only in its subtitle.
        const QList<ToolId> annot = idsOf(searchTools(AppTool::all(), QStringLiteral("annot")));
        ASSERT_TRUE(annot.contains(ToolId::flattenPdf)) << language;
        // indexOf() gives -1 for a missing tool, which would pass as the smaller number; the loop
        // above has already made sure that annotatePdf is found.
        EXPECT_LT(annot.indexOf(ToolId::annotatePdf), annot.indexOf(ToolId::flattenPdf)) << language;
    }
    // Without this the tests that follow would go on in Urdu, the last language of the loop.
    trackAppLocale(std::shared_ptr<const AppLocalizations>());
}

TEST(ToolSearchTest, EnglishTitlesMatchWhateverTheLanguageOnScreen)
{
    trackAppLocale(std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(Locale(QStringLiteral("de")))));
    // Rank 0 with German on screen means the English title counts as a title, not as a further
    // word.
    EXPECT_EQ(AppTool::byId(ToolId::mergePdf).matchRank(QStringLiteral("merge")), 0);
    trackAppLocale(std::shared_ptr<const AppLocalizations>());
}

} // namespace
} // namespace orvel
