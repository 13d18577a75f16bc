// Every catalogue text of the right-to-left languages, laid out by ICU's bidi
// algorithm as a right-to-left line and as a label that takes its direction
// from its first strong letter: a figure keeps its unit after it ("12.4 MB",
// not "MB 12.4"), and catalogue words that start with a Latin word keep their
// language's order wherever code puts them.
#include "l10n/app_localizations.h"
#include "l10n/every_message.h"
#include "l10n/joined_line.h"
#include "support/drawn_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::drawnText;
using testing::LineDirection;

constexpr const char* rightToLeftCodes[] = {"ar", "fa", "fa_AF", "ps", "ur"};

std::unique_ptr<AppLocalizations> catalogueIn(const QString& code)
{
    return lookupAppLocalizations(code.contains(u'_') ? Locale("fa", "AF") : Locale(code));
}

QString withoutMarks(QString text)
{
    static const QRegularExpression controls(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    return text.remove(controls);
}

// A figure with a Latin unit written after it ("12.4 MB", "۱۰ KB"), or a
// width by a height ("600 × 750 px"). A count before a Latin noun ("3 PDF")
// reads in the line's order and is no such figure.
const QRegularExpression& writtenFigure()
{
    static const QRegularExpression figure(QStringLiteral(
        "(?<![0-9\u0660-\u0669\u06f0-\u06f9A-Za-z.,\u066b\u066c])"
        "[0-9\u0660-\u0669\u06f0-\u06f9]+(?:[.,\u066b\u066c][0-9\u0660-\u0669\u06f0-\u06f9]+)*"
        "(?:(?: ?\u00d7 ?[0-9\u0660-\u0669\u06f0-\u06f9]+)+(?: ?(?:mm|cm|in|pt|px|KB|kB|MB|GB|DPI|dpi|ppi))?"
        "| ?(?:mm|cm|in|pt|px|KB|kB|MB|GB|DPI|dpi|ppi))(?![A-Za-z])"));
    return figure;
}

// The catalogue's first text of the language that starts with a Latin word
// and goes on in the language's own letters ("PDF پر دستخط کریں").
QString latinFirstWords(const QString& code)
{
    static const QRegularExpression latinFirst(QStringLiteral("^[A-Za-z][A-Za-z/]*[ ]?[\u0600-\u06ff]"));
    const auto l10n = catalogueIn(code);
    for (const l10n::KeyText& message : l10n::everyMessage(*l10n, QStringLiteral("x"), QStringLiteral("x"))) {
        if (latinFirst.match(message.text).hasMatch()) {
            return message.text;
        }
    }
    return {};
}

TEST(CatalogueBidi, EveryFigureKeepsItsUnitAfterIt)
{
    int figures = 0;
    for (const char* code : rightToLeftCodes) {
        const auto l10n = catalogueIn(QString::fromLatin1(code));
        // Inserted texts without Latin letters, so that every Latin word is the catalogue's.
        const QString value = QString::fromUtf8("نام");
        for (const l10n::KeyText& message : l10n::everyMessage(*l10n, value, value)) {
            const QString plain = withoutMarks(message.text);
            auto found = writtenFigure().globalMatch(plain);
            while (found.hasNext()) {
                const QString figure = found.next().captured(0);
                ++figures;
                for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                    const QString shown = drawnText(message.text, direction);
                    EXPECT_TRUE(shown.contains(figure))
                        << code << " " << message.key.toStdString() << ": \"" << figure.toStdString()
                        << "\" is drawn as \"" << shown.toStdString() << "\"";
                }
            }
        }
    }
    // The texts write sizes and limits ("10 MB", "600 × 750 px") in every one of these languages.
    EXPECT_GT(figures, 5 * 10);
}

TEST(CatalogueBidi, InsertedCatalogueWordsKeepTheirLanguagesOrder)
{
    for (const char* code : rightToLeftCodes) {
        const QString tag = QString::fromLatin1(code);
        const QString words = latinFirstWords(tag);
        ASSERT_FALSE(words.isEmpty()) << code;
        const QString ownOrder = drawnText(words, LineDirection::rightToLeft);
        const auto l10n = catalogueIn(tag);
        int inserted = 0;
        for (const l10n::KeyText& message : l10n::everyMessage(*l10n, QStringLiteral("report"), words)) {
            // The words inserted into another text (not the words' own key).
            if (message.text == words || !message.text.contains(words)) {
                continue;
            }
            ++inserted;
            for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
                const QString shown = drawnText(message.text, direction);
                EXPECT_TRUE(shown.contains(ownOrder))
                    << code << " " << message.key.toStdString() << ": \"" << ownOrder.toStdString()
                    << "\" is drawn as \"" << shown.toStdString() << "\"";
            }
        }
        EXPECT_GT(inserted, 0) << code;
    }
    // The Sign PDF title as the Urdu screen shows it.
    const auto ur = catalogueIn(QStringLiteral("ur"));
    const QString title = ur->signPdfAppBarTitle(ur->modelToolSignPdfTitle(), 1, 3);
    EXPECT_TRUE(drawnText(title, LineDirection::rightToLeft)
                    .endsWith(drawnText(ur->modelToolSignPdfTitle(), LineDirection::rightToLeft)))
        << drawnText(title, LineDirection::rightToLeft).toStdString();
}

TEST(CatalogueBidi, JoinedLinesKeepWordsInTheLanguagesOrderAndValuesInTheirOwn)
{
    const QString dot = QStringLiteral(" · ");
    struct Case {
        const char* code;
        QList<l10n::LinePart> parts;
        // The line from left to right as the right-to-left window shows it.
        QString shown;
    };
    const QString pdfs = QString::fromUtf8("PDFها");
    const QString sign = QString::fromUtf8("PDF پر دستخط کریں");
    const QString name = QStringLiteral("Tax return 2024");
    const QList<Case> cases = {
        {"fa",
         {l10n::words(pdfs), QStringLiteral("3")},
         QStringLiteral("3") + dot + drawnText(pdfs, LineDirection::rightToLeft)},
        {"ur",
         {l10n::words(sign), QStringLiteral("660 KB"), name},
         name + dot + QStringLiteral("660 KB") + dot + drawnText(sign, LineDirection::rightToLeft)},
        {"ps", {name, l10n::words(sign)}, drawnText(sign, LineDirection::rightToLeft) + dot + name},
    };
    for (const Case& c : cases) {
        const QString line = l10n::joinIsolated(QString::fromLatin1(c.code), c.parts, dot);
        for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
            EXPECT_EQ(drawnText(line, direction), c.shown) << c.code;
        }
    }
    // Left to right: a plain join.
    EXPECT_EQ(l10n::joinIsolated(QStringLiteral("de"), {l10n::words(QStringLiteral("PDFs")), QStringLiteral("3")}, dot),
              QStringLiteral("PDFs · 3"));
}

} // namespace
} // namespace orvel
