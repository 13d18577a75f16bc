// The conversion behind "Edit as PDF" and "Save as PDF", run on real files
// through the real PDF engine and text-to-PDF writer, read back from the PDF.
#include "editor_fixture.h"

#include "app/services/office/office_fixture.h"
#include "screens/editors/edit_export.h"
#include "support/app_error_text.h"
#include "support/numbered_pdf.h"

using namespace orvel;
using namespace orvel::testing;

namespace edit_export_test {
namespace {

using ExportToPdfTest = EditorTest;

// A list's markers are the layout's, and empty paragraphs are no lines: the
// PDF holds the blocks' own words, one block a line.
TEST_F(ExportToPdfTest, AnOdtBecomesItsBlocksTextWithoutMarkersOrEmptyBlocks)
{
    const QByteArray styles = "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\"/>"
                              "</text:list-style>";
    QByteArray empty;
    // Enough empty paragraphs to fill two pages were they kept as lines.
    for (int i = 0; i < 60; ++i) {
        empty += "<text:p/><text:p>   </text:p>";
    }
    const QString file = libraryFile(
        QStringLiteral("plan.odt"),
        odt("<text:p>Plan</text:p>" + empty
                + "<text:list text:style-name=\"N\"><text:list-item><text:p>first</text:p></text:list-item>"
                  "<text:list-item><text:p>second</text:p></text:list-item></text:list><text:p>end</text:p>",
            styles));
    const QString pdf = runTask(exportToPdf(services.get(), file, JobContext()));
    EXPECT_EQ(QFileInfo(pdf).fileName(), QStringLiteral("plan.pdf"));
    const QStringList pages = runTask(pageTextsTask(pdf));
    EXPECT_EQ(pages, QStringList{QStringLiteral("Plan first second end")});
}

TEST_F(ExportToPdfTest, AFileThatCannotBecomeAPdfIsRefusedInTheUsersWords)
{
    for (const char* name : {"archive.zip", "photo.png", "notes.xyz"}) {
        SCOPED_TRACE(name);
        const QString file = libraryFile(QString::fromLatin1(name), "bytes");
        EXPECT_EQ(messageOf([&] { runTask(exportToPdf(services.get(), file, JobContext())); }),
                  currentL10n()->coreErrChooseOffice());
    }
}

} // namespace
} // namespace edit_export_test
