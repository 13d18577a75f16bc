/*
 * Keeps the fixed table of tools and answers what is asked of it: a tool by id or name, its texts
 * in a given language, whether it can be offered here, and which tools a typed query finds. Texts
 * are fetched from a message catalogue at the moment of the call, so the table itself holds no
 * words. A search splits the query into lower-case words, ranks each tool in matchRank by where
 * those words occur, refines the rank with titleCloseness and sorts. Search does not look at
 * availability: callers narrow the list first, for instance with availableFrom().
 */
#include "models/app_tool.h"

#include "core/current_l10n.h"
#include "core/portrait_detector_data.h"
#include "core/text_recognition_data.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <tuple>
#include <memory>

namespace orvel {

namespace {

// The order of the rows matters: all() and availableFrom() hand the tools out in it, and a search
// over such a list uses it to settle ties. The array's size rejects a row too many at compile
// time, but do not count on the compiler to notice a forgotten one. A new tool also needs a case
// in title() and subtitle(), and one in isToolAvailable() if it depends on installed data.
const std::array<AppTool, toolIdCount> catalogue = {{
    {ToolId::pdfViewer, {"chrome_reader_mode", false, true}, ToolCategory::pdf},
    {ToolId::organizePdf, {"dashboard_customize", false, false}, ToolCategory::pdf},
    {ToolId::mergePdf, {"call_merge", false, true}, ToolCategory::pdf},
    {ToolId::splitPdf, {"call_split", false, true}, ToolCategory::pdf},
    {ToolId::compressPdf, {"compress", false, false}, ToolCategory::pdf},
    {ToolId::textWatermark, {"text_fields", false, false}, ToolCategory::pdf},
    {ToolId::imageWatermark, {"branding_watermark", false, false}, ToolCategory::pdf},
    {ToolId::pageNumbers, {"format_list_numbered", false, false}, ToolCategory::pdf},
    {ToolId::annotatePdf, {"gesture", false, false}, ToolCategory::pdf},
    {ToolId::cropPdf, {"crop", false, false}, ToolCategory::pdf},
    {ToolId::flattenPdf, {"layers_clear", false, false}, ToolCategory::pdf},
    {ToolId::grayscalePdf, {"filter_b_and_w", false, false}, ToolCategory::pdf},
    {ToolId::removeBlankPages, {"auto_delete", false, false}, ToolCategory::pdf},
    {ToolId::reversePages, {"swap_vert", false, false}, ToolCategory::pdf},
    {ToolId::oddPages, {"looks_one", false, false}, ToolCategory::pdf},
    {ToolId::evenPages, {"looks_two", false, false}, ToolCategory::pdf},
    {ToolId::pdfInfo, {"info", false, false}, ToolCategory::pdf},
    {ToolId::pdfA, {"inventory_2", false, false}, ToolCategory::pdf},
    {ToolId::fillForm, {"edit_note", false, false}, ToolCategory::pdf},
    {ToolId::comparePdfs, {"compare", false, false}, ToolCategory::pdf},
    {ToolId::repairPdf, {"build", false, false}, ToolCategory::pdf},
    {ToolId::resizePdf, {"aspect_ratio", false, false}, ToolCategory::pdf},
    {ToolId::rotatePdf, {"rotate_right", false, false}, ToolCategory::pdf},
    {ToolId::signPdf, {"draw", false, false}, ToolCategory::sign},
    {ToolId::signatureVault, {"verified", false, false}, ToolCategory::sign},
    {ToolId::sendForSignature, {"forward_to_inbox", false, false}, ToolCategory::sign},
    {ToolId::scan, {"document_scanner", false, false}, ToolCategory::scan},
    {ToolId::importScans, {"upload_file", false, false}, ToolCategory::scan},
    {ToolId::extractText, {"text_snippet", false, false}, ToolCategory::scan},
    {ToolId::businessCard, {"contact_page", false, false}, ToolCategory::scan},
    {ToolId::receiptScan, {"receipt_long", false, false}, ToolCategory::scan},
    {ToolId::handwriting, {"gesture", false, false}, ToolCategory::scan},
    {ToolId::searchablePdf, {"find_in_page", false, false}, ToolCategory::scan},
    {ToolId::imagesToPdf, {"picture_as_pdf", false, false}, ToolCategory::convert},
    {ToolId::wordToPdf, {"description", false, false}, ToolCategory::convert},
    {ToolId::excelToPdf, {"table_chart", false, false}, ToolCategory::convert},
    {ToolId::powerpointToPdf, {"slideshow", false, false}, ToolCategory::convert},
    {ToolId::pdfToWord, {"edit_document", true, false}, ToolCategory::convert},
    {ToolId::pdfToExcel, {"grid_on", false, false}, ToolCategory::convert},
    {ToolId::pdfToPowerpoint, {"co_present", false, false}, ToolCategory::convert},
    {ToolId::pdfToImages, {"collections", false, false}, ToolCategory::convert},
    {ToolId::extractImages, {"photo_library", false, false}, ToolCategory::convert},
    {ToolId::imageConverter, {"sync_alt", false, false}, ToolCategory::convert},
    {ToolId::textToPdf, {"notes", false, false}, ToolCategory::convert},
    {ToolId::templates, {"article", false, false}, ToolCategory::convert},
    {ToolId::createPdf, {"note_add", false, false}, ToolCategory::pdf},
    {ToolId::imageEditor, {"tune", false, false}, ToolCategory::images},
    {ToolId::compressImage, {"photo_size_select_large", false, false}, ToolCategory::images},
    {ToolId::batchImages, {"burst_mode", false, false}, ToolCategory::images},
    {ToolId::passportPhoto, {"badge", false, false}, ToolCategory::images},
    {ToolId::stitchImages, {"view_agenda", false, false}, ToolCategory::images},
    {ToolId::removeBackground, {"auto_fix_high", false, false}, ToolCategory::images},
    {ToolId::protectPdf, {"lock", false, false}, ToolCategory::security},
    {ToolId::unlockPdf, {"lock_open", false, false}, ToolCategory::security},
    {ToolId::pdfPrivacy, {"cleaning_services", false, false}, ToolCategory::security},
    {ToolId::imagePrivacy, {"location_off", false, false}, ToolCategory::security},
    {ToolId::blurPhoto, {"blur_on", false, false}, ToolCategory::security},
    {ToolId::redactPdf, {"hide_source", false, false}, ToolCategory::security},
}};

// The English texts, searched beside those of the language on screen, so that an English query
// such as "pdf to word" finds its tool in any interface language.
const AppLocalizations& englishSearchCatalogue()
{
    // Loaded by the first search and kept until the program ends, so the reference handed out
    // stays good between calls. The result is dereferenced unchecked: the lookup has to deliver a
    // catalogue for "en".
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    return *english;
}

// Brings text into the form that searches compare: "  PDF  to Word " becomes "pdf", "to", "word".
// Blank input gives an empty list, which callers treat as no query. titleCloseness sends titles
// through here too, so that both sides are split and lowered alike.
QStringList queryWords(const QString& query)
{
    // With the Unicode option \s also matches spaces outside ASCII, such as the no-break space
    // that pasted text may hold. Static, so that the pattern is not built anew for each title.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // Skipping empty parts matters for a blank query: splitting an empty string would otherwise
    // give one empty word, and the isEmpty() checks of the callers would not see that there is
    // nothing to look for.
    return query.trimmed().toLower().split(whiteSpace, Qt::SkipEmptyParts);
}

// Words are looked for as plain substrings, in no particular order and without word boundaries:
// "mb" is also found inside "combine". The comparison is case-sensitive, so both sides must
// already be in small letters. An empty list of words counts as found.
bool allOccurIn(const QStringList& words, const QString& text)
{
    return std::all_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); });
}

// How closely the query reads as the tool's title, words in their order:
// 0 when it is a title, 1 when a title begins with it, 2 otherwise. "pdf to
// word" matches "Word to PDF" by its words as well, but means PDF to Word.
int titleCloseness(const AppTool& tool, const QStringList& words)
{
    // An empty phrase is a prefix of any title and would give 1; with no words, there is nothing
    // to be close to.
    if (words.isEmpty()) {
        return 2;
    }
    // Joined with single spaces, as the titles are below, so the spacing the user typed plays no
    // part in the comparison.
    const QString phrase = words.join(QLatin1Char(' '));
    const auto shown = currentL10n();
    int best = 2;
    // The better of the two titles counts. An exact match in the language on screen returns at
    // once; otherwise the English title is still tried.
    for (const QString& title : {tool.title(*shown), tool.title(englishSearchCatalogue())}) {
        const QString normal = queryWords(title).join(QLatin1Char(' '));
        if (normal == phrase) {
            return 0;
        }
        // A prefix need not end at a word, so "pdf to w" already favours "PDF to Word" while the
        // user is typing. The loop goes on after a prefix match, because the next title may equal
        // the phrase and give 0.
        if (normal.startsWith(phrase)) {
            best = 1;
        }
    }
    return best;
}

} // namespace

// The whole catalogue in its own order, including tools that isToolAvailable() turns down; use
// availableFrom() for what can be offered.
const QList<AppTool>& AppTool::all()
{
    // Copied from the array on the first call only; the reference stays valid while the program
    // runs.
    static const QList<AppTool> tools(catalogue.begin(), catalogue.end());
    return tools;
}

// Returns a reference into the catalogue array, not into the list of all(), so compare tools by id
// and not by address.
const AppTool& AppTool::byId(ToolId id)
{
    for (const AppTool& tool : catalogue) {
        if (tool.id == id) {
            return tool;
        }
    }
    // Unreachable: the catalogue holds one entry per ToolId (checked by tests).
    return catalogue.front();
}

// For names that come in as text. An unknown name gives nullopt instead of the front entry that
// the overload for ids falls back to, so callers can tell it apart. The tool is returned as a
// copy.
std::optional<AppTool> AppTool::byId(const QString& name)
{
    if (const auto id = toolIdFromString(name)) {
        return byId(*id);
    }
    return std::nullopt;
}

// Both short forms ask for the current language on each call and keep nothing, so a text fetched
// after a language switch is in the new language. A string fetched earlier stays as it was.
QString AppTool::title() const { return title(*currentL10n()); }
QString AppTool::subtitle() const { return subtitle(*currentL10n()); }

// Takes the catalogue as an argument so that the same tool can be named in two languages at once,
// which the search needs. The switch has no default on purpose of nothing but the ids listed: an
// id without a case ends at the empty string below.
QString AppTool::title(const AppLocalizations& l10n) const
{
    switch (id) {
    case ToolId::pdfViewer:
        return l10n.modelToolPdfViewerTitle();
    case ToolId::organizePdf:
        return l10n.modelToolOrganizePdfTitle();
    case ToolId::mergePdf:
        return l10n.modelToolMergePdfTitle();
    case ToolId::splitPdf:
        return l10n.modelToolSplitPdfTitle();
    case ToolId::compressPdf:
        return l10n.modelToolCompressPdfTitle();
    case ToolId::textWatermark:
        return l10n.modelToolTextWatermarkTitle();
    case ToolId::imageWatermark:
        return l10n.modelToolImageWatermarkTitle();
    case ToolId::pageNumbers:
        return l10n.modelToolPageNumbersTitle();
    case ToolId::annotatePdf:
        return l10n.modelToolAnnotatePdfTitle();
    case ToolId::cropPdf:
        return l10n.modelToolCropPdfTitle();
    case ToolId::flattenPdf:
        return l10n.modelToolFlattenPdfTitle();
    case ToolId::grayscalePdf:
        return l10n.modelToolGrayscalePdfTitle();
    case ToolId::removeBlankPages:
        return l10n.modelToolRemoveBlankPagesTitle();
    case ToolId::reversePages:
        return l10n.modelToolReversePagesTitle();
    case ToolId::oddPages:
        return l10n.modelToolOddPagesTitle();
    case ToolId::evenPages:
        return l10n.modelToolEvenPagesTitle();
    case ToolId::pdfInfo:
        return l10n.modelToolPdfInfoTitle();
    case ToolId::pdfA:
        // The name of the standard is written the same in every language, so it bypasses the
        // catalogue; the subtitle of this tool is translated as usual.
        return QStringLiteral("PDF/A");
    case ToolId::fillForm:
        return l10n.modelToolFillFormTitle();
    case ToolId::comparePdfs:
        return l10n.modelToolComparePdfsTitle();
    case ToolId::repairPdf:
        return l10n.modelToolRepairPdfTitle();
    case ToolId::resizePdf:
        return l10n.modelToolResizePdfTitle();
    case ToolId::rotatePdf:
        return l10n.modelToolRotatePdfTitle();
    case ToolId::signPdf:
        return l10n.modelToolSignPdfTitle();
    case ToolId::signatureVault:
        return l10n.modelToolSignatureVaultTitle();
    case ToolId::sendForSignature:
        return l10n.modelToolSendForSignatureTitle();
    case ToolId::scan:
        return l10n.modelToolScanTitle();
    case ToolId::importScans:
        return l10n.modelToolImportScansTitle();
    case ToolId::extractText:
        return l10n.modelToolExtractTextTitle();
    case ToolId::businessCard:
        return l10n.modelToolBusinessCardTitle();
    case ToolId::receiptScan:
        return l10n.modelToolReceiptTitle();
    case ToolId::handwriting:
        return l10n.modelToolHandwritingTitle();
    case ToolId::searchablePdf:
        return l10n.modelToolSearchablePdfTitle();
    case ToolId::imagesToPdf:
        return l10n.modelToolImagesToPdfTitle();
    case ToolId::wordToPdf:
        return l10n.modelToolWordToPdfTitle();
    case ToolId::excelToPdf:
        return l10n.modelToolExcelToPdfTitle();
    case ToolId::powerpointToPdf:
        return l10n.modelToolPowerpointToPdfTitle();
    case ToolId::pdfToWord:
        return l10n.modelToolPdfToWordTitle();
    case ToolId::pdfToExcel:
        return l10n.modelToolPdfToExcelTitle();
    case ToolId::pdfToPowerpoint:
        return l10n.modelToolPdfToPowerpointTitle();
    case ToolId::pdfToImages:
        return l10n.modelToolPdfToImagesTitle();
    case ToolId::extractImages:
        return l10n.modelToolExtractImagesTitle();
    case ToolId::imageConverter:
        return l10n.modelToolImageConverterTitle();
    case ToolId::textToPdf:
        return l10n.modelToolTextToPdfTitle();
    case ToolId::templates:
        return l10n.modelToolTemplatesTitle();
    case ToolId::createPdf:
        // This title is not one of the modelTool messages but shares a text with the create
        // messages: rewording that message also renames the tool and changes which queries match
        // its title.
        return l10n.createCreatePdf();
    case ToolId::imageEditor:
        return l10n.modelToolImageEditorTitle();
    case ToolId::compressImage:
        return l10n.modelToolCompressImageTitle();
    case ToolId::batchImages:
        return l10n.modelToolBatchImagesTitle();
    case ToolId::passportPhoto:
        return l10n.modelToolPassportPhotoTitle();
    case ToolId::stitchImages:
        return l10n.modelToolStitchImagesTitle();
    case ToolId::removeBackground:
        return l10n.modelToolRemoveBackgroundTitle();
    case ToolId::protectPdf:
        // The protect and unlock titles come from the password messages. A change to those texts
        // reaches the tool names and the search as well, while the two subtitles have messages of
        // their own.
        return l10n.pdfPasswordProtect();
    case ToolId::unlockPdf:
        return l10n.pdfPasswordUnlock();
    case ToolId::pdfPrivacy:
        return l10n.modelToolPdfPrivacyTitle();
    case ToolId::imagePrivacy:
        return l10n.modelToolImagePrivacyTitle();
    case ToolId::blurPhoto:
        return l10n.modelToolBlurPhotoTitle();
    case ToolId::redactPdf:
        return l10n.modelToolRedactPdfTitle();
    }
    // Reached only by an id without a case. Such a tool would show no name, and a query could find
    // it through its search words or subtitle alone.
    return {};
}

// The descriptive line of the tool. Besides being shown, it is the last text matchRank falls back
// on, so a word added to a subtitle makes the tool appear for more queries, though only at rank 2.
QString AppTool::subtitle(const AppLocalizations& l10n) const
{
    switch (id) {
    case ToolId::pdfViewer:
        return l10n.modelToolPdfViewerSubtitle();
    case ToolId::organizePdf:
        return l10n.modelToolOrganizePdfSubtitle();
    case ToolId::mergePdf:
        return l10n.modelToolMergePdfSubtitle();
    case ToolId::splitPdf:
        return l10n.modelToolSplitPdfSubtitle();
    case ToolId::compressPdf:
        return l10n.modelToolCompressPdfSubtitle();
    case ToolId::textWatermark:
        return l10n.modelToolTextWatermarkSubtitle();
    case ToolId::imageWatermark:
        return l10n.modelToolImageWatermarkSubtitle();
    case ToolId::pageNumbers:
        return l10n.modelToolPageNumbersSubtitle();
    case ToolId::annotatePdf:
        return l10n.modelToolAnnotatePdfSubtitle();
    case ToolId::cropPdf:
        return l10n.modelToolCropPdfSubtitle();
    case ToolId::flattenPdf:
        return l10n.modelToolFlattenPdfSubtitle();
    case ToolId::grayscalePdf:
        return l10n.modelToolGrayscalePdfSubtitle();
    case ToolId::removeBlankPages:
        return l10n.modelToolRemoveBlankPagesSubtitle();
    case ToolId::reversePages:
        return l10n.modelToolReversePagesSubtitle();
    case ToolId::oddPages:
        return l10n.modelToolOddPagesSubtitle();
    case ToolId::evenPages:
        return l10n.modelToolEvenPagesSubtitle();
    case ToolId::pdfInfo:
        return l10n.modelToolPdfInfoSubtitle();
    case ToolId::pdfA:
        return l10n.modelToolPdfASubtitle();
    case ToolId::fillForm:
        return l10n.modelToolFillFormSubtitle();
    case ToolId::comparePdfs:
        return l10n.modelToolComparePdfsSubtitle();
    case ToolId::repairPdf:
        return l10n.modelToolRepairPdfSubtitle();
    case ToolId::resizePdf:
        return l10n.modelToolResizePdfSubtitle();
    case ToolId::rotatePdf:
        return l10n.modelToolRotatePdfSubtitle();
    case ToolId::signPdf:
        return l10n.modelToolSignPdfSubtitle();
    case ToolId::signatureVault:
        return l10n.modelToolSignatureVaultSubtitle();
    case ToolId::sendForSignature:
        return l10n.modelToolSendForSignatureSubtitle();
    case ToolId::scan:
        return l10n.modelToolScanSubtitle();
    case ToolId::importScans:
        return l10n.modelToolImportScansSubtitle();
    case ToolId::extractText:
        return l10n.modelToolExtractTextSubtitle();
    case ToolId::businessCard:
        return l10n.modelToolBusinessCardSubtitle();
    case ToolId::receiptScan:
        return l10n.modelToolReceiptSubtitle();
    case ToolId::handwriting:
        return l10n.modelToolHandwritingSubtitle();
    case ToolId::searchablePdf:
        return l10n.modelToolSearchablePdfSubtitle();
    case ToolId::imagesToPdf:
        return l10n.modelToolImagesToPdfSubtitle();
    case ToolId::wordToPdf:
        return l10n.modelToolWordToPdfSubtitle();
    case ToolId::excelToPdf:
        return l10n.modelToolExcelToPdfSubtitle();
    case ToolId::powerpointToPdf:
        return l10n.modelToolPowerpointToPdfSubtitle();
    case ToolId::pdfToWord:
        return l10n.modelToolPdfToWordSubtitle();
    case ToolId::pdfToExcel:
        return l10n.modelToolPdfToExcelSubtitle();
    case ToolId::pdfToPowerpoint:
        return l10n.modelToolPdfToPowerpointSubtitle();
    case ToolId::pdfToImages:
        return l10n.modelToolPdfToImagesSubtitle();
    case ToolId::extractImages:
        return l10n.modelToolExtractImagesSubtitle();
    case ToolId::imageConverter:
        return l10n.modelToolImageConverterSubtitle();
    case ToolId::textToPdf:
        return l10n.modelToolTextToPdfSubtitle();
    case ToolId::templates:
        return l10n.modelToolTemplatesSubtitle();
    case ToolId::createPdf:
        return l10n.modelToolCreatePdfSubtitle();
    case ToolId::imageEditor:
        return l10n.modelToolImageEditorSubtitle();
    case ToolId::compressImage:
        return l10n.modelToolCompressImageSubtitle();
    case ToolId::batchImages:
        return l10n.modelToolBatchImagesSubtitle();
    case ToolId::passportPhoto:
        return l10n.modelToolPassportPhotoSubtitle();
    case ToolId::stitchImages:
        return l10n.modelToolStitchImagesSubtitle();
    case ToolId::removeBackground:
        return l10n.modelToolRemoveBackgroundSubtitle();
    case ToolId::protectPdf:
        return l10n.modelToolProtectPdfSubtitle();
    case ToolId::unlockPdf:
        return l10n.modelToolUnlockPdfSubtitle();
    case ToolId::pdfPrivacy:
        return l10n.modelToolPdfPrivacySubtitle();
    case ToolId::imagePrivacy:
        return l10n.modelToolImagePrivacySubtitle();
    case ToolId::blurPhoto:
        return l10n.modelToolBlurPhotoSubtitle();
    case ToolId::redactPdf:
        return l10n.modelToolRedactPdfSubtitle();
    }
    // As with title(), an id without a case gives an empty text; the search then simply has no
    // subtitle to add.
    return {};
}

// Extra English words people may type for a tool, in addition to its titles. Write them in small
// letters: matchRank lowers the query and the titles but adds these as they stand, so a capital
// here would never match. Phrases are no units either. The entries are joined with spaces and
// searched word by word, so "pages delete" finds organizePdf through "delete pages", and words
// from two different entries can satisfy one query together.
QStringList AppTool::searchWords() const
{
    switch (id) {
    case ToolId::organizePdf:
        return {QStringLiteral("reorder"), QStringLiteral("rearrange"), QStringLiteral("delete pages"), QStringLiteral("move pages"), QStringLiteral("sort pages")};
    case ToolId::mergePdf:
        return {QStringLiteral("join"), QStringLiteral("combine"), QStringLiteral("append"), QStringLiteral("concatenate"), QStringLiteral("put together"), QStringLiteral("pdfs into one")};
    case ToolId::splitPdf:
        return {QStringLiteral("divide"), QStringLiteral("separate"), QStringLiteral("cut"), QStringLiteral("break up"), QStringLiteral("extract pages"), QStringLiteral("pages apart")};
    case ToolId::compressPdf:
        return {QStringLiteral("reduce"), QStringLiteral("reduce size"), QStringLiteral("smaller"), QStringLiteral("make smaller"), QStringLiteral("shrink"), QStringLiteral("email size"), QStringLiteral("optimize"), QStringLiteral("mb")};
    case ToolId::removeBlankPages:
        return {QStringLiteral("empty pages"), QStringLiteral("delete blank")};
    case ToolId::signPdf:
        // The spelling with a hyphen needs its own entry: the query is split at white space only,
        // so "e-sign" stays one word and is not found inside "esign".
        return {QStringLiteral("signature"), QStringLiteral("esign"), QStringLiteral("e-sign"), QStringLiteral("sign document"), QStringLiteral("autograph")};
    case ToolId::sendForSignature:
        return {QStringLiteral("esign"), QStringLiteral("get signed"), QStringLiteral("ask to sign"), QStringLiteral("collect signature")};
    case ToolId::scan:
        // These words count only when the searched list contains this tool. availableFrom() leaves
        // it out, so there "camera" does not lead to it.
        return {QStringLiteral("camera"), QStringLiteral("scanner"), QStringLiteral("photo of document")};
    case ToolId::importScans:
        // "scanner" and "scan" are repeated here so that such queries still find a tool in the
        // available list, from which ToolId::scan is absent.
        return {QStringLiteral("scan"), QStringLiteral("scanner"), QStringLiteral("scanned"), QStringLiteral("import"), QStringLiteral("combine"), QStringLiteral("batch"), QStringLiteral("pages")};
    case ToolId::extractText:
        return {QStringLiteral("ocr"), QStringLiteral("copy text"), QStringLiteral("read text"), QStringLiteral("text from photo"), QStringLiteral("text from image")};
    case ToolId::businessCard:
        return {QStringLiteral("contact"), QStringLiteral("vcard"), QStringLiteral("vcf"), QStringLiteral("visiting card"), QStringLiteral("name card"), QStringLiteral("address book"), QStringLiteral("ocr")};
    case ToolId::receiptScan:
        return {QStringLiteral("expense"), QStringLiteral("invoice"), QStringLiteral("bill"), QStringLiteral("spreadsheet"), QStringLiteral("excel"), QStringLiteral("xlsx"), QStringLiteral("ocr"), QStringLiteral("purchase")};
    case ToolId::handwriting:
        return {QStringLiteral("handwritten"), QStringLiteral("notes"), QStringLiteral("cursive"), QStringLiteral("writing"), QStringLiteral("ocr"), QStringLiteral("text from photo")};
    case ToolId::imagesToPdf:
        return {QStringLiteral("jpg to pdf"), QStringLiteral("png to pdf"), QStringLiteral("photo to pdf"), QStringLiteral("picture to pdf"), QStringLiteral("image to pdf"), QStringLiteral("make pdf")};
    case ToolId::wordToPdf:
        return {QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("word document")};
    case ToolId::excelToPdf:
        return {QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("spreadsheet")};
    case ToolId::powerpointToPdf:
        return {QStringLiteral("pptx"), QStringLiteral("ppt"), QStringLiteral("slides"), QStringLiteral("presentation")};
    case ToolId::pdfToImages:
        return {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("pictures"), QStringLiteral("export pages"), QStringLiteral("page to image")};
    case ToolId::imageConverter:
        return {QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("change format"), QStringLiteral("photo format")};
    case ToolId::imageEditor:
        return {QStringLiteral("crop"), QStringLiteral("rotate"), QStringLiteral("resize"), QStringLiteral("photo editor")};
    case ToolId::compressImage:
        return {QStringLiteral("reduce"), QStringLiteral("reduce size"), QStringLiteral("smaller"), QStringLiteral("make smaller"), QStringLiteral("shrink"), QStringLiteral("kb"), QStringLiteral("email size"), QStringLiteral("photo size")};
    case ToolId::batchImages:
        return {QStringLiteral("bulk"), QStringLiteral("many photos"), QStringLiteral("resize many")};
    case ToolId::passportPhoto:
        return {QStringLiteral("visa"), QStringLiteral("id photo"), QStringLiteral("id card"), QStringLiteral("passport"), QStringLiteral("biometric"), QStringLiteral("headshot"), QStringLiteral("id picture")};
    case ToolId::stitchImages:
        return {QStringLiteral("long screenshot"), QStringLiteral("combine screenshots")};
    case ToolId::protectPdf:
        return {QStringLiteral("password"), QStringLiteral("encrypt"), QStringLiteral("lock"), QStringLiteral("secure")};
    case ToolId::unlockPdf:
        return {QStringLiteral("remove password"), QStringLiteral("decrypt"), QStringLiteral("unprotect"), QStringLiteral("open protected"), QStringLiteral("password")};
    case ToolId::pdfPrivacy:
        return {QStringLiteral("metadata"), QStringLiteral("author"), QStringLiteral("anonymous"), QStringLiteral("privacy")};
    case ToolId::imagePrivacy:
        return {QStringLiteral("metadata"), QStringLiteral("exif"), QStringLiteral("location"), QStringLiteral("gps"), QStringLiteral("privacy")};
    case ToolId::rotatePdf:
        return {QStringLiteral("turn"), QStringLiteral("flip"), QStringLiteral("sideways"), QStringLiteral("upside down"), QStringLiteral("rotate pages")};
    case ToolId::repairPdf:
        return {QStringLiteral("fix"), QStringLiteral("broken"), QStringLiteral("corrupt"), QStringLiteral("damaged"), QStringLiteral("will not open")};
    case ToolId::comparePdfs:
        return {QStringLiteral("diff"), QStringLiteral("difference"), QStringLiteral("changes")};
    case ToolId::fillForm:
        return {QStringLiteral("form"), QStringLiteral("type into")};
    case ToolId::redactPdf:
        return {QStringLiteral("censor"), QStringLiteral("hide text"), QStringLiteral("blackout"), QStringLiteral("black out")};
    case ToolId::searchablePdf:
        return {QStringLiteral("ocr"), QStringLiteral("scanned pdf"), QStringLiteral("selectable text")};
    case ToolId::blurPhoto:
        return {QStringLiteral("censor"), QStringLiteral("hide face"), QStringLiteral("anonymous"), QStringLiteral("pixelate")};
    case ToolId::removeBackground:
        return {QStringLiteral("cutout"), QStringLiteral("cut out"), QStringLiteral("transparent"), QStringLiteral("remove bg"), QStringLiteral("background")};
    case ToolId::textToPdf:
        return {QStringLiteral("txt"), QStringLiteral("note"), QStringLiteral("text file")};
    case ToolId::templates:
        // "invoice" and "bill" also stand under receiptScan, so either query finds both tools.
        // Where the text recognition data is not installed, the available list keeps only this one
        // of the two.
        return {QStringLiteral("invoice"), QStringLiteral("resume"), QStringLiteral("cv"), QStringLiteral("letter"), QStringLiteral("cover letter"), QStringLiteral("form"), QStringLiteral("template"), QStringLiteral("bill"), QStringLiteral("receipt")};
    case ToolId::annotatePdf:
        return {QStringLiteral("annotate"),  QStringLiteral("annotation"), QStringLiteral("markup"),
                QStringLiteral("highlight"), QStringLiteral("comment"),    QStringLiteral("pen")};
    case ToolId::grayscalePdf:
        return {QStringLiteral("greyscale"), QStringLiteral("black and white"), QStringLiteral("monochrome")};
    case ToolId::pdfToWord:
        // The same words as for wordToPdf, since the format alone does not tell the direction.
        // With English on screen "docx" gives both tools rank 1 and closeness 2, and the order of
        // the searched list decides: wordToPdf first when it follows the catalogue.
        return {QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("word document")};
    case ToolId::pdfToExcel:
        return {QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("spreadsheet")};
    case ToolId::pdfToPowerpoint:
        return {QStringLiteral("pptx"), QStringLiteral("ppt"), QStringLiteral("slides"),
                QStringLiteral("presentation")};
    case ToolId::createPdf:
        return {QStringLiteral("new"), QStringLiteral("blank"), QStringLiteral("write"), QStringLiteral("design"), QStringLiteral("flyer"), QStringLiteral("report"), QStringLiteral("letter"), QStringLiteral("blocks"), QStringLiteral("editor"), QStringLiteral("make pdf")};
    // Tools without extra words, such as pdfViewer or cropPdf, are found by title and subtitle
    // alone. Because of this default the compiler does not point out a new tool that has no words
    // yet.
    default:
        return {};
    }
}

// Tells how directly the query names the tool, lower being better: 0 when the titles hold all the
// words, 1 when the search words are needed too, 2 when the subtitles are, nullopt when some word
// occurs nowhere. Each step searches the earlier text plus more, so the words may be spread over
// it: "docx pdf" gives wordToPdf rank 1, with "pdf" from the title and "docx" from the search
// words.
std::optional<int> AppTool::matchRank(const QString& query) const
{
    const QStringList words = queryWords(query);
    // A blank query matches each tool equally well, so an empty search field leaves the list
    // unfiltered.
    if (words.isEmpty()) {
        return 0;
    }
    const auto shown = currentL10n();
    const AppLocalizations& english = englishSearchCatalogue();
    // The space between the two titles keeps a query word from matching across the seam, as no
    // query word contains white space. With English on screen the title is simply there twice,
    // which changes nothing.
    const QString titles = title(*shown).toLower() + QLatin1Char(' ') + title(english).toLower();
    if (allOccurIn(words, titles)) {
        return 0;
    }
    // Still includes the titles, so a query may mix a word of the title with a search word.
    const QString withWords = titles + QLatin1Char(' ') + searchWords().join(QLatin1Char(' '));
    if (allOccurIn(words, withWords)) {
        return 1;
    }
    // Fetched only when titles and search words were not enough, which spares these lookups for
    // the better matches.
    const QString subtitles = subtitle(*shown).toLower() + QLatin1Char(' ') + subtitle(english).toLower();
    if (allOccurIn(words, withWords + QLatin1Char(' ') + subtitles)) {
        return 2;
    }
    return std::nullopt;
}

// Whether the tool can be offered on this installation. The catalogue keeps its entry either way,
// so title() and byId() also work for a tool that is refused here.
bool isToolAvailable(ToolId id)
{
    switch (id) {
    case ToolId::scan:
        return false;
    // These three tools share one check for the portrait detector's data and appear or vanish
    // together.
    case ToolId::passportPhoto:
    case ToolId::removeBackground:
    case ToolId::blurPhoto: {
        // Looked at once, like the recogniser's data: installed with the program.
        static const bool detectorData = hasPortraitDetectorData(defaultPortraitDataFolder());
        // Remembered from the first question until the program ends: data added or deleted
        // meanwhile shows only after a restart.
        return detectorData;
    }
    // The tools that need the text recognition data. importScans has the same category but is not
    // in this group, so it stays on offer without the data.
    case ToolId::extractText:
    case ToolId::searchablePdf:
    case ToolId::businessCard:
    case ToolId::receiptScan:
    case ToolId::handwriting: {
        // Looked at once: the data is installed with the program, not while it runs.
        static const bool recognizerData = hasTextRecognitionData(defaultTextRecognitionDataFolder());
        return recognizerData;
    }
    // A new tool is offered as soon as it is in the catalogue. One that needs installed data has
    // to be added to a group above, or it is offered where it cannot work.
    default:
        return true;
    }
}

// The catalogue without the tools refused by isToolAvailable(), in catalogue order. The list is
// built anew and the tools are copied, so the caller may change it freely.
QList<AppTool> availableFrom()
{
    QList<AppTool> tools;
    for (const AppTool& tool : catalogue) {
        if (isToolAvailable(tool.id)) {
            tools.append(tool);
        }
    }
    return tools;
}

// The same filter for a list of ids chosen by the caller. Their order and any duplicates are kept,
// and the result may be empty.
QList<ToolId> availableToolIds(const QList<ToolId>& ids)
{
    QList<ToolId> offered;
    for (ToolId id : ids) {
        if (isToolAvailable(id)) {
            offered.append(id);
        }
    }
    return offered;
}

// Filters the given tools by the query and puts the best matches first: by rank, then by closeness
// to a title, then by their place in the given list. For "pdf to word" both pdfToWord and
// wordToPdf have rank 0, but closeness is 0 for the first and 2 for the second, so pdfToWord leads
// although the catalogue lists it later. Availability is not checked here.
QList<AppTool> searchTools(const QList<AppTool>& tools, const QString& query)
{
    // A light record for sorting. The number is the tool's index in the given list, so the tools
    // themselves are copied only once the order is settled.
    struct Ranked {
        int rank;
        int closeness;
        qsizetype number;
    };
    const QStringList words = queryWords(query);
    QList<Ranked> kept;
    for (qsizetype i = 0; i < tools.size(); ++i) {
        // The condition asks whether there is a rank at all, not whether it is nonzero: 0 is the
        // best match and must be kept.
        if (const auto rank = tools[i].matchRank(query)) {
            kept.append({*rank, titleCloseness(tools[i], words), i});
        }
    }
    // The sort has to be stable, because the number is not compared: equal entries stay in the
    // order of the given list. A blank query gives each tool rank 0 and closeness 2, so the whole
    // list comes back in its old order.
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        // Closeness decides only between equal ranks: a tool matched by its titles stays ahead of
        // one that needed its search words.
        return std::tie(a.rank, a.closeness) < std::tie(b.rank, b.closeness);
    });
    QList<AppTool> result;
    result.reserve(kept.size());
    for (const Ranked& r : kept) {
        result.append(tools[r.number]);
    }
    return result;
}

} // namespace orvel
