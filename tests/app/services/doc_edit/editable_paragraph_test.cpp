#include "services/doc_edit/can_edit_as_flow.h"
#include "services/office/doc_edit_exception.h"
#include "services/doc_edit/editable_paragraph.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(EditableParagraph, CopyWithReplacesOnlyWhatIsGivenAndKeepsIdentity)
{
    EditableParagraph original{7, QStringLiteral("old"), ParaStyle::heading1, ParaAlign::center, true, false, std::nullopt,
                               0xFF112233u, true, true, ParaLock::field};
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
