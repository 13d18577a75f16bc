/*
 * Turns PDF enum values into text in two layers. Each wireName switches on the value and returns a
 * bare word, and the toString beside it puts the enum's type name and a dot in front of that word.
 * A word changed in a switch therefore changes both forms. The toString functions for the larger
 * PDF values build on these when they print an enum field. Nothing here keeps state, so the order
 * of calls does not matter.
 */
#include "sheaf/types/pdf_enums.h"

namespace sheaf {

// Like the other switches here, this one has no default, so a compiler that checks enum switches
// can point out an enumerator added without a case.
QString wireName(PdfIoMode value)
{
    switch (value) {
    case PdfIoMode::native:
        return QStringLiteral("native");
    }
    // Reached only by a value outside the cases above, such as one cast from an integer. The
    // caller gets an empty string, not an exception.
    return {};
}

QString toString(PdfIoMode value)
{
    // native gives "PdfIoMode.native"; a value without a case leaves the bare prefix "PdfIoMode.".
    return QStringLiteral("PdfIoMode.") + wireName(value);
}

// The underscore belongs to two of the words only: "rc4_128" but "aes128". Text compared with
// these must match to the letter.
QString wireName(PdfEncryptionAlgorithm value)
{
    switch (value) {
    case PdfEncryptionAlgorithm::rc4_40:
        return QStringLiteral("rc4_40");
    case PdfEncryptionAlgorithm::rc4_128:
        return QStringLiteral("rc4_128");
    case PdfEncryptionAlgorithm::aes128:
        return QStringLiteral("aes128");
    case PdfEncryptionAlgorithm::aes256:
        return QStringLiteral("aes256");
    }
    return {};
}

QString toString(PdfEncryptionAlgorithm value)
{
    return QStringLiteral("PdfEncryptionAlgorithm.") + wireName(value);
}

QString wireName(PdfDocumentFormat value)
{
    switch (value) {
    case PdfDocumentFormat::docx:
        return QStringLiteral("docx");
    case PdfDocumentFormat::pptx:
        return QStringLiteral("pptx");
    case PdfDocumentFormat::xlsx:
        return QStringLiteral("xlsx");
    }
    return {};
}

QString toString(PdfDocumentFormat value)
{
    return QStringLiteral("PdfDocumentFormat.") + wireName(value);
}

QString wireName(PdfFormFieldType value)
{
    switch (value) {
    case PdfFormFieldType::text:
        return QStringLiteral("text");
    case PdfFormFieldType::checkbox:
        return QStringLiteral("checkbox");
    case PdfFormFieldType::radioGroup:
        return QStringLiteral("radioGroup");
    case PdfFormFieldType::comboBox:
        return QStringLiteral("comboBox");
    case PdfFormFieldType::listBox:
        return QStringLiteral("listBox");
    case PdfFormFieldType::button:
        return QStringLiteral("button");
    case PdfFormFieldType::signature:
        return QStringLiteral("signature");
    // A listed enumerator with a word of its own, unlike a value without a case, which falls
    // through to the empty string.
    case PdfFormFieldType::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString toString(PdfFormFieldType value)
{
    return QStringLiteral("PdfFormFieldType.") + wireName(value);
}

QString wireName(PdfChromaSubsampling value)
{
    switch (value) {
    // The one word in these switches that differs from its enumerator: auto is a C++ keyword and
    // cannot name one.
    case PdfChromaSubsampling::automatic:
        return QStringLiteral("auto");
    case PdfChromaSubsampling::full:
        return QStringLiteral("full");
    }
    return {};
}

// The prefix is joined to the word from wireName, so automatic prints as
// "PdfChromaSubsampling.auto", which is not its C++ spelling.
QString toString(PdfChromaSubsampling value)
{
    return QStringLiteral("PdfChromaSubsampling.") + wireName(value);
}

QString wireName(PdfImageEncoding value)
{
    switch (value) {
    case PdfImageEncoding::raw:
        return QStringLiteral("raw");
    case PdfImageEncoding::jpeg:
        return QStringLiteral("jpeg");
    case PdfImageEncoding::jpx:
        return QStringLiteral("jpx");
    case PdfImageEncoding::ccitt:
        return QStringLiteral("ccitt");
    case PdfImageEncoding::jbig2:
        return QStringLiteral("jbig2");
    case PdfImageEncoding::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString toString(PdfImageEncoding value)
{
    return QStringLiteral("PdfImageEncoding.") + wireName(value);
}

QString wireName(PdfImageColor value)
{
    switch (value) {
    case PdfImageColor::bilevel:
        return QStringLiteral("bilevel");
    case PdfImageColor::gray:
        return QStringLiteral("gray");
    case PdfImageColor::rgb:
        return QStringLiteral("rgb");
    case PdfImageColor::cmyk:
        return QStringLiteral("cmyk");
    case PdfImageColor::other:
        return QStringLiteral("other");
    }
    return {};
}

QString toString(PdfImageColor value)
{
    return QStringLiteral("PdfImageColor.") + wireName(value);
}

// PdfImageReport::changed tests only for kept, so an action added here counts as a change there
// without further work.
QString wireName(PdfImageAction value)
{
    switch (value) {
    case PdfImageAction::kept:
        return QStringLiteral("kept");
    case PdfImageAction::recompressed:
        return QStringLiteral("recompressed");
    case PdfImageAction::downsampled:
        return QStringLiteral("downsampled");
    }
    return {};
}

QString toString(PdfImageAction value)
{
    return QStringLiteral("PdfImageAction.") + wireName(value);
}

// The words are literals of their own, so renaming an enumerator leaves the text as it was; both
// have to be edited to keep them alike.
QString wireName(PdfImageKeepReason value)
{
    switch (value) {
    case PdfImageKeepReason::unsupportedJpx:
        return QStringLiteral("unsupportedJpx");
    case PdfImageKeepReason::unsupportedJbig2:
        return QStringLiteral("unsupportedJbig2");
    case PdfImageKeepReason::unsupportedFilter:
        return QStringLiteral("unsupportedFilter");
    case PdfImageKeepReason::unsupportedColor:
        return QStringLiteral("unsupportedColor");
    case PdfImageKeepReason::unsupportedStencilMask:
        return QStringLiteral("unsupportedStencilMask");
    case PdfImageKeepReason::unsupportedColorKeyMask:
        return QStringLiteral("unsupportedColorKeyMask");
    case PdfImageKeepReason::unsupportedSmaskInData:
        return QStringLiteral("unsupportedSmaskInData");
    case PdfImageKeepReason::tooSmall:
        return QStringLiteral("tooSmall");
    case PdfImageKeepReason::noPlacement:
        return QStringLiteral("noPlacement");
    case PdfImageKeepReason::withinResolution:
        return QStringLiteral("withinResolution");
    case PdfImageKeepReason::alreadyOptimal:
        return QStringLiteral("alreadyOptimal");
    case PdfImageKeepReason::belowMinSavings:
        return QStringLiteral("belowMinSavings");
    case PdfImageKeepReason::undecodable:
        return QStringLiteral("undecodable");
    }
    return {};
}

// optionalText picks this overload for an outcome's keepReason, which then shows as
// "PdfImageKeepReason.tooSmall" instead of a number.
QString toString(PdfImageKeepReason value)
{
    return QStringLiteral("PdfImageKeepReason.") + wireName(value);
}

QString wireName(PdfCorner value)
{
    switch (value) {
    case PdfCorner::topLeft:
        return QStringLiteral("topLeft");
    case PdfCorner::topRight:
        return QStringLiteral("topRight");
    case PdfCorner::bottomLeft:
        return QStringLiteral("bottomLeft");
    case PdfCorner::bottomRight:
        return QStringLiteral("bottomRight");
    }
    return {};
}

// Supplies the corner inside a watermark position's text, as in "corner: PdfCorner.topLeft".
QString toString(PdfCorner value)
{
    return QStringLiteral("PdfCorner.") + wireName(value);
}

} // namespace sheaf
