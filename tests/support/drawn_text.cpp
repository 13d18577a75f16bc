/*
 * Puts text from logical order into the order its characters take on screen, left to right, with
 * ICU treating it as one paragraph. The expected order of a joined line comes from reversing its
 * parts and drawing each separately, so neighbouring parts cannot affect one another.
 */
#include "support/drawn_text.h"

#include <unicode/ubidi.h>

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvel::testing {

namespace {

struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

} // namespace

QString drawnText(const QString& text, LineDirection direction)
{
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    // The default level falls back to left to right when text has no strong letter, such as digits
    // alone.
    const UBiDiLevel level = direction == LineDirection::rightToLeft ? UBiDiLevel(UBIDI_RTL) : UBIDI_DEFAULT_LTR;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), level, nullptr,
                  &status);
    std::vector<UChar> out(size_t(text.size()) + 16);
    // Controls still steer the ordering and are dropped only from the output. If ubidi_setPara
    // failed, this call returns at once, so one status check covers both.
    const int32_t length = ubidi_writeReordered(bidi.get(), out.data(), int32_t(out.size()),
                                                UBIDI_REMOVE_BIDI_CONTROLS, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU bidi: ") + u_errorName(status));
    }
    return QString(reinterpret_cast<const QChar*>(out.data()), length);
}

QString partsFromRightToLeft(const QString& line, const QString& separator)
{
    static const QRegularExpression controls(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    QStringList parts = line.split(separator);
    std::reverse(parts.begin(), parts.end());
    for (QString& part : parts) {
        // Catalogue words (a right-to-left isolate) read right to left, values
        // in the direction of their first strong letter.
        const bool words = part.startsWith(QChar(0x2067)) || part.startsWith(QStringLiteral("\u200f\u2067"));
        // remove() strips the leading isolate in place, so words must be decided first.
        part = drawnText(part.remove(controls), words ? LineDirection::rightToLeft : LineDirection::firstStrong);
    }
    return parts.join(separator);
}

} // namespace orvel::testing
