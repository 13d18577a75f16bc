/*
 * Takes plain-text bytes through textParagraphs, changes a paragraph and writes the list back with
 * textSave. The source bytes go into both calls, because the save takes the encoding, byte order
 * mark and line ending from them. What the file cannot store, such as styles, is dropped, and text
 * its encoding cannot hold is refused.
 */
#include "services/doc_edit/text_flow.h"

#include "core/app_exception.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

QStringList textsOf(const QList<EditableParagraph>& paragraphs)
{
    QStringList texts;
    for (const auto& p : paragraphs) {
        texts << p.text;
    }
    return texts;
}

// The list comes in by value, so the caller's paragraphs stay as they were; at must be a valid
// index.
QList<EditableParagraph> withText(QList<EditableParagraph> paragraphs, int at, const QString& text)
{
    ParagraphChanges changes;
    changes.text = text;
    paragraphs[at] = paragraphs[at].copyWith(changes);
    return paragraphs;
}

TEST(TextFlow, LinesBecomeParagraphs)
{
    // A line ending closes a line rather than opening another: "a\n\n" is "a" and one empty
    // paragraph, not two.
    EXPECT_TRUE(textParagraphs(QByteArray()).isEmpty());
    EXPECT_EQ(textsOf(textParagraphs("a\r\nb\r\n")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(textsOf(textParagraphs("a\n\n")), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(textsOf(textParagraphs("a\rb")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const auto hebrew = textParagraphs(QStringLiteral("\u05e9\u05dc\u05d5\u05dd\nplain").toUtf8());
    EXPECT_TRUE(hebrew[0].rtl);
    EXPECT_FALSE(hebrew[1].rtl);
    EXPECT_EQ(hebrew[1].index, 1);
}

TEST(TextFlow, SavingKeepsEncodingMarkAndLineEnding)
{
    // The tie case sets "c" to the same text, so its output differs only by the line endings being
    // made uniform. A lone E9 byte is not valid UTF-8, so that file is read and written as
    // Latin-1. Literals with zero bytes need their length given, and the split after \xFE or \xBF
    // keeps the a from being read as another hex digit.
    struct Case {
        QByteArray source;
        int changed;
        QString text;
        QByteArray expected;
    } cases[] = {
        {"a\r\nb\r\n", 0, QStringLiteral("x"), "x\r\nb\r\n"},
        {"a\nb\r\nc", 2, QStringLiteral("c"), "a\r\nb\r\nc"}, // CR LF wins the tie
        {"a\nb", 0, QStringLiteral("x\ny"), "x\ny\nb"},
        {"\xEF\xBB\xBF" "a\n", 0, QStringLiteral("\u00e9"), "\xEF\xBB\xBF\xC3\xA9\n"},
        {"caf\xE9\n", 0, QStringLiteral("th\u00e9"), "th\xE9\n"},
        {QByteArray("\xFF\xFE" "a\0\n\0", 6), 0, QStringLiteral("\u00e9"), QByteArray("\xFF\xFE\xE9\0\n\0", 6)},
        {QByteArray("\xFE\xFF\0a", 4), 0, QStringLiteral("b"), QByteArray("\xFE\xFF\0b", 4)},
    };
    for (const auto& c : cases) {
        const auto paragraphs = textParagraphs(c.source);
        EXPECT_EQ(textSave(c.source, withText(paragraphs, c.changed, c.text)), c.expected) << c.source.toStdString();
    }
}

TEST(TextFlow, EmptyListsAndNewParagraphs)
{
    EditableParagraph added = EditableParagraph::blank();
    added.text = QStringLiteral("hello");
    EXPECT_EQ(textSave(QByteArray(), {added}), QByteArray("hello"));
    // With all paragraphs gone the mark alone remains, and the final line ending goes too.
    EXPECT_EQ(textSave(QByteArray("\xFF\xFE" "a\0", 4), {}), QByteArray("\xFF\xFE"));
    EXPECT_EQ(textSave(QByteArray("\xEF\xBB\xBF" "a\n"), {}), QByteArray("\xEF\xBB\xBF"));
    // Only the text is stored: a style change gives the file's own bytes back.
    const QByteArray source("one\r\ntwo\r\n");
    auto paragraphs = textParagraphs(source);
    ParagraphChanges changes;
    changes.style = ParaStyle::heading1;
    changes.bold = true;
    paragraphs[0] = paragraphs[0].copyWith(changes);
    EXPECT_EQ(textSave(source, paragraphs), source);
    // So do marks on a stretch: a plain-text paragraph has no runs.
    EXPECT_TRUE(textParagraphs(source)[1].runs.isEmpty());
    paragraphs[1] = paragraphs[1].withMarks(0, 2, std::nullopt, true, std::nullopt);
    // Without this check the save below would pass even if no mark had been set.
    ASSERT_FALSE(paragraphs[1].runs.isEmpty());
    EXPECT_EQ(textSave(source, paragraphs), source);
    // A line break typed into a paragraph reopens as two paragraphs.
    const QByteArray split = textSave(source, withText(textParagraphs(source), 0, QStringLiteral("o\nne")));
    EXPECT_EQ(textParagraphs(split).size(), 3);
}

TEST(TextFlow, ALegacyFileRefusesWhatLatinOneCannotHold)
{
    // The E9 byte makes this a Latin-1 file, and the euro sign lies above U+00FF: the save throws
    // rather than substitute a character or change the encoding.
    const QByteArray source("caf\xE9");
    EXPECT_THROW(textSave(source, withText(textParagraphs(source), 0, QStringLiteral("5 \u20ac"))), AppException);
}

} // namespace
} // namespace orvel
