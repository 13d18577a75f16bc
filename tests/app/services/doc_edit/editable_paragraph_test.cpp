#include "services/doc_edit/can_edit_as_flow.h"
#include "services/office/doc_edit_exception.h"
#include "services/doc_edit/editable_paragraph.h"

#include "edit_test_support.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(EditableParagraph, CopyWithReplacesOnlyWhatIsGivenAndKeepsIdentity)
{
    EditableParagraph original{7, QStringLiteral("old"), ParaStyle::heading1, ParaAlign::center, true, false, std::nullopt,
                               0xFF112233u, true, true, ParaLock::field, {}};
    const EditableParagraph same = original.copyWith({});
    EXPECT_EQ(same, original);

    ParagraphChanges changes;
    changes.text = QStringLiteral("new");
    changes.style = ParaStyle::body;
    changes.italic = true;
    changes.colorArgb = std::nullopt;
    const EditableParagraph changed = original.copyWith(changes);
    EXPECT_EQ(changed.text, QStringLiteral("new"));
    EXPECT_EQ(changed.style, ParaStyle::body);
    EXPECT_EQ(changed.italic, true);
    EXPECT_EQ(changed.colorArgb, 0xFF112233u); // nothing keeps the colour
    EXPECT_EQ(changed.align, ParaAlign::center);
    EXPECT_EQ(changed.bold, true);
    EXPECT_EQ(changed.index, 7);
    EXPECT_TRUE(changed.rtl);
    EXPECT_TRUE(changed.inTable);
    EXPECT_EQ(changed.lock, ParaLock::field);
}

TEST(EditableParagraph, BlankIsANewEmptyBodyParagraph)
{
    const EditableParagraph blank = EditableParagraph::blank();
    EXPECT_EQ(blank.index, -1);
    EXPECT_TRUE(blank.text.isEmpty());
    EXPECT_EQ(blank.style, ParaStyle::body);
    EXPECT_EQ(blank.align, ParaAlign::start);
    EXPECT_FALSE(blank.bold || blank.italic || blank.underline || blank.colorArgb || blank.lock);
    EXPECT_FALSE(blank.rtl || blank.inTable);
}

TEST(EditableParagraph, EnumsTravelByName)
{
    for (auto style : {ParaStyle::title, ParaStyle::heading1, ParaStyle::heading2, ParaStyle::body}) {
        EXPECT_EQ(paraStyleFromString(toString(style)), style);
    }
    EXPECT_EQ(toString(ParaAlign::justify), QStringLiteral("justify"));
    EXPECT_EQ(paraLockFromString(QStringLiteral("revision")), ParaLock::revision);
    EXPECT_FALSE(paraAlignFromString(QStringLiteral("left")));
}

// "Bold word" with "Bold" bold: the runs as letters, B for bold and p for
// plain, after an edit of the text.
QString marksOf(const EditableParagraph& p)
{
    QString marks;
    for (const TextRun& run : p.runsOrWhole()) {
        marks += QString(run.length, run.bold.value_or(false) ? u'B' : u'p');
    }
    return marks;
}

TEST(EditableParagraph, RunsFollowTheTextCharacterByCharacter)
{
    EditableParagraph mixed;
    mixed.text = QStringLiteral("Bold word");
    ParagraphChanges runs;
    runs.runs = QList<TextRun>{{4, true, false, false}, {5, false, false, false}};
    mixed = mixed.copyWith(runs);
    ASSERT_EQ(marksOf(mixed), QStringLiteral("BBBBppppp"));
    EXPECT_EQ(mixed.bold, std::nullopt);
    EXPECT_EQ(mixed.italic, false);
    const struct {
        const char* text;
        const char* marks;
    } cases[] = {
        {"Bolder word", "BBBBBBppppp"}, // typed at the end of a run: joins it
        {"XBold word", "BBBBBppppp"},   // at the very start: the first run
        {"Bold sword", "BBBBpppppp"},
        {"BoXX word", "BBBBppppp"},     // a replacement takes the first replaced character's marks
        {"Bold", "BBBB"},
        {"Bol", "BBB"},
    };
    for (const auto& c : cases) {
        const EditableParagraph edited = mixed.copyWith(testing::textChange(QString::fromUtf8(c.text)));
        EXPECT_EQ(marksOf(edited), QString::fromUtf8(c.marks)) << c.text;
    }
    EditableParagraph longer;
    longer.text = QStringLiteral("Bold Xword then plain.Z");
    runs.runs = QList<TextRun>{{4, true, false, false}, {2, false, false, false}, {4, true, false, false},
                               {13, false, false, false}};
    longer = longer.copyWith(runs);
    EXPECT_EQ(marksOf(longer.copyWith(testing::textChange(QStringLiteral("Bold XworQen plain.Z")))),
              QStringLiteral("BBBBppBBBBpppppppppp")); // "d th" gave way to a bold "Q"
    // One formatting left: the runs go and the paragraph's marks say it.
    const EditableParagraph bold = mixed.copyWith(testing::textChange(QStringLiteral("Bold")));
    EXPECT_TRUE(bold.runs.isEmpty());
    EXPECT_EQ(bold.bold, true);
    // Emptied, it goes on in its first run's marks.
    EXPECT_EQ(mixed.copyWith(testing::textChange(QString())).bold, true);
}

TEST(EditableParagraph, MarksOnAStretchOrTheWholeText)
{
    EditableParagraph plain;
    plain.text = QStringLiteral("one two three");
    plain.bold = false;
    const EditableParagraph two = plain.withMarks(4, 7, true, std::nullopt, std::nullopt);
    EXPECT_EQ(marksOf(two), QStringLiteral("ppppBBBpppppp"));
    EXPECT_EQ(two.bold, std::nullopt);
    // Out of range ends are clamped; marking everything leaves no runs.
    const EditableParagraph all = two.withMarks(-3, 99, true, std::nullopt, std::nullopt);
    EXPECT_TRUE(all.runs.isEmpty());
    EXPECT_EQ(all.bold, true);
    // A mark given to copyWith covers the whole text, whatever the runs.
    ParagraphChanges unbold;
    unbold.bold = false;
    const EditableParagraph none = two.copyWith(unbold);
    EXPECT_TRUE(none.runs.isEmpty());
    EXPECT_EQ(none.bold, false);
    // Italic on a stretch of a mixed paragraph keeps the bold runs.
    const EditableParagraph both = two.withMarks(0, 3, std::nullopt, true, std::nullopt);
    ASSERT_EQ(both.runs.size(), 4);
    EXPECT_EQ(both.runs[0], (TextRun{3, false, true, std::nullopt}));
    EXPECT_EQ(both.runs[2], (TextRun{3, true, std::nullopt, std::nullopt}));
}

TEST(DocEditException, TextFormShowsTheDetailOnlyWhenThereIsOne)
{
    EXPECT_EQ(DocEditException(DocEditCode::tooLarge).toString(), QStringLiteral("DocEditException(tooLarge)"));
    EXPECT_EQ(DocEditException(DocEditCode::corrupt, QStringLiteral("no w:body")).toString(),
              QStringLiteral("DocEditException(corrupt: no w:body)"));
    EXPECT_EQ(docEditCodeFromString(QStringLiteral("changedOnDisk")), DocEditCode::changedOnDisk);
}

TEST(CanEditAsFlow, OnlyWordProcessingAndTextTypes)
{
    for (auto type : {DocumentType::docx, DocumentType::odt, DocumentType::rtf, DocumentType::text, DocumentType::markdown}) {
        EXPECT_TRUE(canEditAsFlow(type)) << toString(type).toStdString();
    }
    for (auto type : {DocumentType::doc, DocumentType::pdf, DocumentType::odp, DocumentType::xlsx, DocumentType::csv,
                      DocumentType::json}) {
        EXPECT_FALSE(canEditAsFlow(type)) << toString(type).toStdString();
    }
}

} // namespace
} // namespace orvel
