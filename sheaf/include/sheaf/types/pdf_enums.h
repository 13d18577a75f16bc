/*
 * Gives the records in pdf_values.h their closed sets of choices, and turns a choice into text
 * through two overload sets picked by the argument's enum type. The arrays let code walk an enum
 * value by value. Their length is deduced from the listed values, so the compiler accepts a list
 * that lacks an enumerator: a new one has to be added to the enum, its array and both conversions
 * together. PdfIoMode, with its single value, goes without an array.
 */
#pragma once
// The bridge's enumerations. Each has its values in declaration order
// (xxxValues), its value name (wireName) as it travels, and a text form
// "<Enum>.<value>" for diagnostics (toString).
#include <QString>

#include <array>

namespace sheaf {

enum class PdfIoMode { native };
// The numbers at the end of the names are key lengths in bits. PdfEncryptionConfig starts out with
// aes256.
enum class PdfEncryptionAlgorithm { rc4_40, rc4_128, aes128, aes256 };
enum class PdfDocumentFormat { docx, pptx, xlsx };
// A PdfFormField holds unknown until a type is set.
enum class PdfFormFieldType { text, checkbox, radioGroup, comboBox, listBox, button, signature, unknown };
enum class PdfChromaSubsampling { automatic, full };
enum class PdfImageEncoding { raw, jpeg, jpx, ccitt, jbig2, unknown };
enum class PdfImageColor { bilevel, gray, rgb, cmyk, other };
enum class PdfImageAction { kept, recompressed, downsampled };
// PdfImageOutcome carries this as an optional, so "no reason" is the empty optional and needs no
// enumerator here.
enum class PdfImageKeepReason {
    unsupportedJpx,
    unsupportedJbig2,
    unsupportedFilter,
    unsupportedColor,
    unsupportedStencilMask,
    unsupportedColorKeyMask,
    unsupportedSmaskInData,
    tooSmall,
    noPlacement,
    withinResolution,
    alreadyOptimal,
    belowMinSavings,
    undecodable
};
enum class PdfCorner { topLeft, topRight, bottomLeft, bottomRight };

// Deduced as std::array<PdfEncryptionAlgorithm, 4>. The enumerators count up from 0 and the list
// follows their order, so index and value agree: element 2 is aes128, whose underlying value is 2.
// Reordering one side alone breaks that.
inline constexpr std::array pdfEncryptionAlgorithmValues{PdfEncryptionAlgorithm::rc4_40,
    PdfEncryptionAlgorithm::rc4_128, PdfEncryptionAlgorithm::aes128, PdfEncryptionAlgorithm::aes256};
inline constexpr std::array pdfDocumentFormatValues{PdfDocumentFormat::docx, PdfDocumentFormat::pptx,
    PdfDocumentFormat::xlsx};
inline constexpr std::array pdfFormFieldTypeValues{PdfFormFieldType::text, PdfFormFieldType::checkbox,
    PdfFormFieldType::radioGroup, PdfFormFieldType::comboBox, PdfFormFieldType::listBox, PdfFormFieldType::button,
    PdfFormFieldType::signature, PdfFormFieldType::unknown};
inline constexpr std::array pdfChromaSubsamplingValues{PdfChromaSubsampling::automatic, PdfChromaSubsampling::full};
inline constexpr std::array pdfImageEncodingValues{PdfImageEncoding::raw, PdfImageEncoding::jpeg,
    PdfImageEncoding::jpx, PdfImageEncoding::ccitt, PdfImageEncoding::jbig2, PdfImageEncoding::unknown};
inline constexpr std::array pdfImageColorValues{PdfImageColor::bilevel, PdfImageColor::gray, PdfImageColor::rgb,
    PdfImageColor::cmyk, PdfImageColor::other};
inline constexpr std::array pdfImageActionValues{PdfImageAction::kept, PdfImageAction::recompressed,
    PdfImageAction::downsampled};
inline constexpr std::array pdfImageKeepReasonValues{PdfImageKeepReason::unsupportedJpx,
    PdfImageKeepReason::unsupportedJbig2, PdfImageKeepReason::unsupportedFilter, PdfImageKeepReason::unsupportedColor,
    PdfImageKeepReason::unsupportedStencilMask, PdfImageKeepReason::unsupportedColorKeyMask,
    PdfImageKeepReason::unsupportedSmaskInData, PdfImageKeepReason::tooSmall, PdfImageKeepReason::noPlacement,
    PdfImageKeepReason::withinResolution, PdfImageKeepReason::alreadyOptimal, PdfImageKeepReason::belowMinSavings,
    PdfImageKeepReason::undecodable};
inline constexpr std::array pdfCornerValues{PdfCorner::topLeft, PdfCorner::topRight, PdfCorner::bottomLeft,
    PdfCorner::bottomRight};

// Scoped enums convert neither to int nor to each other, so a call binds to the overload of
// exactly its own type.
QString wireName(PdfIoMode value);
QString wireName(PdfEncryptionAlgorithm value);
QString wireName(PdfDocumentFormat value);
QString wireName(PdfFormFieldType value);
// "auto" on the wire; the C++ value is spelled automatic (auto is a keyword).
QString wireName(PdfChromaSubsampling value);
QString wireName(PdfImageEncoding value);
QString wireName(PdfImageColor value);
QString wireName(PdfImageAction value);
QString wireName(PdfImageKeepReason value);
QString wireName(PdfCorner value);

QString toString(PdfIoMode value);
QString toString(PdfEncryptionAlgorithm value);
QString toString(PdfDocumentFormat value);
QString toString(PdfFormFieldType value);
QString toString(PdfChromaSubsampling value);
QString toString(PdfImageEncoding value);
QString toString(PdfImageColor value);
QString toString(PdfImageAction value);
QString toString(PdfImageKeepReason value);
QString toString(PdfCorner value);

} // namespace sheaf
