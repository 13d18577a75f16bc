// Values inserted into right-to-left messages keep their own order on screen:
// each text is laid out with ICU's bidi algorithm, as a line of a
// right-to-left window shows it and as a label that takes its direction from
// its first strong letter does.
#include "l10n/app_localizations.h"
#include "support/drawn_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using testing::drawnText;
using testing::LineDirection;

// Strips the invisible direction characters, which may stand between a count and its noun and
// would defeat a plain search. The text is taken by value because remove edits it in place.
QString withoutControls(QString text)
{
    // Covers the left-to-right and right-to-left marks, the embeddings and overrides, and the
    // isolates with their closing character. Being static, the pattern is built once.
    static const QRegularExpression controls(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    return text.remove(controls);
}

// The text is a function rather than a string because the same row is rendered again for each
// language. Either asWritten or count may be empty, and its check is then passed over.
struct Message {
    const char* what;
    std::function<QString(const AppLocalizations&)> text;
    // Values that must read left to right, as they are, wherever they stand.
    QStringList asWritten;
    // A count that must stay beside the word after it (the noun it counts).
    QString count;
};

// The list is built on the first call and lives until the program ends, so both tests can hold
// references into it.
const QList<Message>& messages()
{
    static const QList<Message> list = {
        {"size change",
         [](const AppLocalizations& l) {
             return l.uiSizeSmaller(QStringLiteral("1.0 MB"), QStringLiteral("500 KB"), QStringLiteral("50"));
         },
         {QStringLiteral("1.0 MB"), QStringLiteral("500 KB")}, {}},
        {"paper and pages", [](const AppLocalizations& l) { return l.createExportSummary(QStringLiteral("A4"), 3); },
         {QStringLiteral("A4")}, QStringLiteral("3")},
        {"file name", [](const AppLocalizations& l) { return l.createDraftDeleteMessage(QStringLiteral("report (1).pdf")); },
         {QStringLiteral("report (1).pdf")}, {}},
        {"extension in the text", [](const AppLocalizations& l) { return l.modelToolWordToPdfSubtitle(); },
         {QStringLiteral(".docx")}, {}},
        {"extension at the start", [](const AppLocalizations& l) { return l.pdfTextOpenTxt(); },
         {QStringLiteral(".txt")}, {}},
        {"extension inserted", [](const AppLocalizations& l) { return l.coreErrSaveFormat(QStringLiteral("docx")); },
         {QStringLiteral(".docx")}, {}},
        {"figure with its unit", [](const AppLocalizations& l) { return l.pdfValueMm(12); },
         {QStringLiteral("12 mm")}, {}},
        {"width by height", [](const AppLocalizations& l) { return l.modelDigitalSize(750); },
         {QStringLiteral("600 \u00D7 750 px")}, {}},
        {"progress", [](const AppLocalizations& l) { return l.appPageOf(QStringLiteral("2"), QStringLiteral("5")); },
         {QStringLiteral("2/5")}, {}},
        {"signed count", [](const AppLocalizations& l) { return l.convWarnMore(4); }, {QStringLiteral("+4")}, {}},
        {"count and noun", [](const AppLocalizations& l) { return l.createDraftBlocks(7); }, {},
         QStringLiteral("7")},
    };
    return list;
}

TEST(RightToLeftValues, KeepTheirOrderInEveryRightToLeftLanguage)
{
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur"}) {
        const QString tag = QString::fromLatin1(code);
        // Only fa_AF has an underscore, so its language and region can be written out here;
        // another tag with a region would need its own branch.
        const auto l10n = lookupAppLocalizations(tag.contains(u'_') ? Locale("fa", "AF") : Locale(tag));
        // Stops if the lookup answered with another language, whose texts would prove nothing
        // about this one.
        ASSERT_EQ(l10n->localeCode(), tag);
        for (const Message& m : messages()) {
            const QString text = m.text(*l10n);
            for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                // The drawn text is in screen order, so a value that was torn apart or turned
                // round is no longer found in it as one piece. Without isolation, 12 mm in a
                // right-to-left line would be drawn as mm 12.
                const QString shown = drawnText(text, direction);
                const char* line = direction == LineDirection::rightToLeft ? "right-to-left line" : "first-strong label";
                for (const QString& value : m.asWritten) {
                    EXPECT_TRUE(shown.contains(value))
                        << code << ", " << m.what << ", " << line << ": \"" << value.toStdString()
                        << "\" is drawn as \"" << shown.toStdString() << "\"";
                }
                if (!m.count.isEmpty()) {
                    // The count and its noun, drawn on their own, must be a piece of the line.
                    const QString plain = withoutControls(text);
                    // The first place where the count is followed by a space marks the start. In
                    // "7 ab cd" that is 0; the search for the end starts at 2, past that space,
                    // finds the next one at 4, and the piece is "7 ab".
                    const qsizetype at = plain.indexOf(m.count + u' ');
                    ASSERT_GE(at, 0) << code << ", " << m.what << ": " << plain.toStdString();
                    qsizetype end = plain.indexOf(u' ', at + m.count.size() + 1);
                    // No further space means that the noun closes the text, so the piece runs to
                    // the end.
                    end = end < 0 ? plain.size() : end;
                    // The piece is drawn as well, since the line it is looked up in is already in
                    // screen order.
                    const QString piece = drawnText(plain.mid(at, end - at), LineDirection::rightToLeft);
                    EXPECT_TRUE(shown.contains(piece))
                        << code << ", " << m.what << ", " << line << ": \"" << piece.toStdString()
                        << "\" is not a piece of \"" << shown.toStdString() << "\"";
                }
            }
        }
    }
}

TEST(RightToLeftValues, LeftToRightLanguagesKeepTheirTextsAsWritten)
{
    const auto en = lookupAppLocalizations(Locale("en"));
    EXPECT_EQ(en->uiSizeSmaller(QStringLiteral("1.0 MB"), QStringLiteral("500 KB"), QStringLiteral("50")),
              QStringLiteral("1.0 MB \u2192 500 KB (50% smaller)"));
    // The name must appear exactly once, unaltered and with no marks inside it.
    EXPECT_EQ(en->createDraftDeleteMessage(QStringLiteral("report (1).pdf")).count(QStringLiteral("report (1).pdf")), 1);
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const auto l10n = lookupAppLocalizations(locale);
        const QString code = l10n->localeCode();
        // These are the languages of the test above. A further right-to-left language must be
        // added to both lists, or the isolates around its values would fail the comparison below.
        if (code == u"ar" || code == u"fa" || code == u"fa_AF" || code == u"ps" || code == u"ur") {
            continue;
        }
        for (const Message& m : messages()) {
            const QString text = m.text(*l10n);
            // A text equal to its stripped copy holds no direction characters at all.
            EXPECT_EQ(text, withoutControls(text)) << code.toStdString() << ", " << m.what;
        }
    }
}

} // namespace
} // namespace orvel
