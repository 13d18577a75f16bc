#include "ui/kit/file_thumb.h"

#include <gtest/gtest.h>

using namespace orvel;

// The tag under a thumb's badge: an office file says which one it is.
TEST(FileThumb, KindTagsNameTheOfficeFilesOwnType)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/x/report.pdf", "PDF"},    {"/x/photo.png", "IMG"},    {"/x/budget.xlsx", "XLSX"},
        {"/x/Notes.DOCX", "DOCX"},   {"/x/slides.pptx", "PPTX"}, {"/x/pack.zip", "ZIP"},
        {"/x/readme.txt", "FILE"},
    };
    for (const auto& [file, tag] : cases) {
        EXPECT_EQ(FileThumb::kindTag(QString::fromLatin1(file)), QString::fromLatin1(tag)) << file;
    }
}
