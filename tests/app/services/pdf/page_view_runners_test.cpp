// The rotate, organize and fill-form requests run by their runners as jobs of
// a real job manager, with no window: the pages turned, ordered and filled as
// the request asks, read back through the engine, and the requests their
// rules refuse.
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/page_view_runners.h"

#include "support/app_error_text.h"
#include "support/form_pdf.h"
#include "support/numbered_pdf.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::messageOf;
using testing::pagesOf;
using testing::runTask;

using Runner = std::function<JobTask<PagesToolResult>(PdfService*, JobContext)>;

// file's name without the counter a later file of the same name gets ("three-rotated (2).pdf").
QString madeAs(const QString& file)
{
    // The lookahead matches the counter only right before a final ".pdf" and leaves the extension
    // in place, so "three-rotated (2).pdf" becomes "three-rotated.pdf". The tables below need
    // this: their cases share one library, and a second result of the same name comes back with a
    // counter.
    return QFileInfo(file).fileName().remove(QRegularExpression(QStringLiteral(" \\(\\d+\\)(?=\\.pdf$)")));
}

// Holds its own copy of the request, so the Runner can be copied into a job and called after the
// caller's request is gone. The job's context is moved on, as a call has one context of its own.
Runner rotating(RotatePdfRequest request)
{
    return [request](PdfService* pdf, JobContext job) { return runRotatePdf(pdf, request, std::move(job)); };
}

Runner organizing(OrganizePdfRequest request)
{
    return [request](PdfService* pdf, JobContext job) { return runOrganizePdf(pdf, request, std::move(job)); };
}

Runner filling(FillFormRequest request)
{
    return [request](PdfService* pdf, JobContext job) { return runFillForm(pdf, request, std::move(job)); };
}

// Turns a Runner into a finished result or an error text, and makes the input files the tests work
// on. Results are read back through the same service that wrote them.
class PageViewRunnersTest : public testing::PdfJobTest {
protected:
    // The closure copies the runner but holds the service as a plain pointer. That holds good
    // because runTask hands back the job's result before this method returns, while the fixture
    // still owns the service.
    PagesToolResult run(Runner runner)
    {
        PdfService* pdf = service.get();
        auto work = [pdf, runner](JobContext context) { return runner(pdf, std::move(context)); };
        return runTask(jobs->submit<PagesToolResult>(QStringLiteral("Pages"), work), 180000);
    }

    // Runs the job inside the lambda, so an error it throws reaches messageOf and comes back as
    // text. Tests that do not fix the wording compare with "no error" to tell a refusal from a run
    // that went through.
    QString failureOf(Runner runner)
    {
        return messageOf([&] { run(runner); });
    }

    // The pages carry their number as text, so three pages read "p1 p2 p3" through pagesOf. A page
    // that moved, doubled or went missing shows in that string.
    QString numbered(const QString& name, int pages)
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::numberedPdf(pages));
        return file;
    }

    // The tests count on what this form holds: "name" is "Ada", "address.street" is "Main" and
    // "agree" is on. A change to the shared form must keep these, or the opened values given below
    // no longer match.
    QString form(const QString& name)
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::acroFormPdf());
        return file;
    }

    // A copy of source that opens only with "user-secret".
    QString locked(const QString& source, const QString& name)
    {
        const QString file = path(name);
        runTask(testing::lockedCopyTask(source, file));
        return file;
    }

    // Gives one entry a page, in page order. Passwords are paired with a file's path, so a locked
    // file is opened only if the list names that very path; the empty default serves files without
    // a password.
    QList<int> rotations(const QString& file, InputPasswords passwords = {})
    {
        const PdfInspection info = runTask(service->inspect(file, JobContext().withPasswords(passwords)));
        QList<int> out;
        for (const sheaf::PdfPageInfo& page : info.pages) {
            out.append(page.rotation);
        }
        return out;
    }

    // A field that is missing gives nullopt, which differs from every value the tests expect, so a
    // lost field fails the comparison instead of passing as an empty text.
    std::optional<sheaf::PdfFormFieldValue> fieldValue(const QString& file, const QString& name,
                                                       InputPasswords passwords = {})
    {
        const QList<sheaf::PdfFormField> fields =
            runTask(service->formFields(file, JobContext().withPasswords(passwords)));
        for (const sheaf::PdfFormField& field : fields) {
            if (field.name == name) {
                return field.value;
            }
        }
        return std::nullopt;
    }
};

// Page numbers count from 0, and an empty list stands for the whole file, as everyPage() confirms
// below.
RotatePdfRequest rotation(QString input, int degrees, QList<int> pages = {})
{
    RotatePdfRequest request;
    request.input = std::move(input);
    request.degrees = degrees;
    request.pages = std::move(pages);
    return request;
}

// A row is the source page counted from 0, the turn in degrees and whether the row is selected.
// The order of the rows is the order of the pages written.
OrganizePdfRequest organize(QString input, QList<OrganizedPage> pages, bool selectedOnly = false)
{
    OrganizePdfRequest request;
    request.input = std::move(input);
    request.pages = std::move(pages);
    request.selectedOnly = selectedOnly;
    return request;
}

TEST_F(PageViewRunnersTest, ARotationTurnsTheAskedPagesOfANewFileAndLeavesTheSourceAsItWas)
{
    const QString input = numbered(QStringLiteral("three.pdf"), 3);
    // With {2, 0, 2} the first and third page must end at 180, not at 360 or 0: a page named twice
    // is turned once. The numbered pages start at rotation 0, so the expected lists are the turns
    // themselves.
    const struct {
        const char* name;
        int degrees;
        QList<int> pages;
        QList<int> expected;
    } cases[] = {
        {"every page right", 90, {}, {90, 90, 90}},
        {"the chosen pages upside down, given twice and out of order", 180, {2, 0, 2}, {180, 0, 180}},
        {"one page left", 270, {1}, {0, 270, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PagesToolResult result = run(rotating(rotation(input, c.degrees, c.pages)));
        EXPECT_EQ(madeAs(result.file), QStringLiteral("three-rotated.pdf"));
        EXPECT_TRUE(result.file.startsWith(storage->libraryRoot())) << result.file.toStdString();
        EXPECT_EQ(rotations(result.file), c.expected);
        EXPECT_EQ(pagesOf(result.file), QStringLiteral("p1 p2 p3")) << "the pages keep their order";
    }
    // Read after all the cases, so a run that had turned the source in place would show here,
    // whichever case it was.
    EXPECT_EQ(rotations(input), (QList<int>{0, 0, 0}));
}

// These rules belong to the request alone: no file is named and no job is run, so the input can
// stay empty.
TEST_F(PageViewRunnersTest, ARotationRequestTakesOnlyQuarterTurnsAndGivesItsPagesInOrderOnce)
{
    for (const int degrees : {90, 180, 270}) {
        EXPECT_TRUE(RotatePdfRequest::isTurn(degrees)) << degrees;
    }
    // A multiple of 90 is not enough: 0 and 360 would leave the page as it is, and a left turn has
    // to be asked for as 270, not -90. Unlike the rows of an organize request, these degrees are
    // not brought into range first.
    for (const int degrees : {0, 360, 45, -90, 450}) {
        EXPECT_FALSE(RotatePdfRequest::isTurn(degrees)) << degrees;
    }
    EXPECT_TRUE(rotation({}, 90).everyPage());
    // The whole file is told by nullopt and not by an empty list, so it cannot be mistaken for a
    // choice of no pages.
    EXPECT_EQ(rotation({}, 90).pagesToTurn(), std::nullopt);
    // The list is sorted and freed of repeats: {4, 1, 4, 0} becomes {0, 1, 4}.
    EXPECT_EQ(rotation({}, 90, {4, 1, 4, 0}).pagesToTurn(), (QList<int>{0, 1, 4}));
}

TEST_F(PageViewRunnersTest, ARotationIsRefusedForATurnThatChangesNothingOrAFileThatIsNoPdf)
{
    const QString input = numbered(QStringLiteral("two.pdf"), 2);
    const QString notes = path(QStringLiteral("notes.pdf"));
    // The name ends in ".pdf" on purpose, so the refusal has to come from the content and not from
    // the extension.
    testing::writeFileBytes(notes, "just some notes, not a PDF at all");
    const AppLocalizations& l10n = *currentL10n();
    const struct {
        const char* name;
        RotatePdfRequest request;
        // Empty where the wording is left open: the case then only has to fail with some text.
        std::optional<QString> message;
    } cases[] = {
        {"no turn", rotation(input, 0), l10n.coreErrRotateAmount()},
        {"a whole turn", rotation(input, 360), l10n.coreErrRotateAmount()},
        {"half a quarter", rotation(input, 45), l10n.coreErrRotateAmount()},
        {"left as a negative turn", rotation(input, -90, {0}), l10n.coreErrRotateAmount()},
        {"a missing file", rotation(path(QStringLiteral("gone.pdf")), 90), l10n.coreErrSelectedFileGone()},
        {"a file that is not a PDF", rotation(notes, 90), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = failureOf(rotating(c.request));
        if (c.message) {
            EXPECT_EQ(message, *c.message);
        } else {
            // Both checks are needed: the first rules out a run that went through, the second an
            // error that would reach the user without words.
            EXPECT_NE(message, QStringLiteral("no error"));
            EXPECT_FALSE(message.isEmpty());
        }
    }
    // Checked once after the loop, as none of the refused requests may leave a PDF in the library.
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

TEST_F(PageViewRunnersTest, AnOrganizeWritesTheRowsInOrderEachTurnedAsAsked)
{
    // All the cases read this one file, which therefore has to stay unchanged from case to case;
    // the check after the loop confirms it.
    const QString input = numbered(QStringLiteral("three.pdf"), 3);
    const struct {
        const char* name;
        QList<OrganizedPage> pages;
        // While this is false the selected mark has no effect: in "a page deleted" one row is
        // marked and the other is not, yet both are written. A page is deleted by leaving its row
        // out.
        bool selectedOnly;
        QString text;
        // In the order of the new pages, with turns brought below a full circle: rows of 0, 90,
        // 360 and 450 degrees read back as 0, 90, 0 and 90. The two copies of the first page
        // differ, so a turn belongs to the row and not to the source page.
        QList<int> rotations;
        QString fileName;
    } cases[] = {
        {"reordered",
         {{2, 0, false}, {0, 0, false}, {1, 0, false}},
         false,
         QStringLiteral("p3 p1 p2"),
         {0, 0, 0},
         QStringLiteral("three-organized.pdf")},
        {"a page twice, one copy turned, a whole turn and more than one turn",
         {{0, 0, false}, {0, 90, false}, {2, 360, false}, {1, 450, false}},
         false,
         QStringLiteral("p1 p1 p3 p2"),
         {0, 90, 0, 90},
         QStringLiteral("three-organized.pdf")},
        {"a page deleted",
         {{0, 0, true}, {2, 180, false}},
         false,
         QStringLiteral("p1 p3"),
         {0, 180},
         QStringLiteral("three-organized.pdf")},
        {"the selected rows only, in their order",
         {{2, 270, true}, {1, 0, false}, {0, 0, true}},
         true,
         QStringLiteral("p3 p1"),
         {270, 0},
         QStringLiteral("three-selection.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PagesToolResult result = run(organizing(organize(input, c.pages, c.selectedOnly)));
        EXPECT_EQ(madeAs(result.file), c.fileName);
        EXPECT_EQ(pagesOf(result.file), c.text);
        EXPECT_EQ(rotations(result.file), c.rotations);
    }
    EXPECT_EQ(pagesOf(input), QStringLiteral("p1 p2 p3")) << "the source is left as it was";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PageViewRunnersTest, AnOrganizeRequestKeepsOnlyTheTurnsThatChangeAPage)
{
    // Source page 1 stands in two rows with different turns, which only a map keyed by the place
    // in the new file can tell apart.
    const OrganizePdfRequest request =
        organize({}, {{0, 0, false}, {1, 360, true}, {1, -90, false}, {2, 540, true}, {3, 90, true}});
    EXPECT_EQ(request.order(), (QList<int>{0, 1, 1, 2, 3}));
    // The keys are places in order(), not source pages. Row 1 turns by 360 and drops out, row 2 by
    // -90 and becomes 270, row 3 by 540 and becomes 180, and row 4 keeps its 90.
    EXPECT_EQ(request.turns(), (QMap<int, int>{{2, 270}, {3, 180}, {4, 90}}));
    EXPECT_EQ(request.suffix(), QStringLiteral("organized"));

    // With selected rows only, the places are counted anew: rows 1, 3 and 4 remain and become 0, 1
    // and 2. The turn of 180 moves from key 3 to key 1 and the 90 from key 4 to key 2; keeping the
    // old keys would turn the wrong pages.
    OrganizePdfRequest selection = request;
    selection.selectedOnly = true;
    EXPECT_EQ(selection.order(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(selection.turns(), (QMap<int, int>{{1, 180}, {2, 90}}));
    EXPECT_EQ(selection.suffix(), QStringLiteral("selection"));
}

TEST_F(PageViewRunnersTest, AnOrganizeThatWouldWriteNoPageIsRefusedBeforeAnythingIsRead)
{
    const QString input = numbered(QStringLiteral("three.pdf"), 3);
    const QString need = currentL10n()->coreErrNeedOnePage();
    // The last case has two things wrong at once, no rows and no file. It must report the missing
    // rows, which shows that the request is checked before the file is looked for.
    const struct {
        const char* name;
        OrganizePdfRequest request;
    } cases[] = {
        {"every page deleted", organize(input, {})},
        {"nothing selected to extract", organize(input, {{0, 0, false}, {1, 90, false}}, true)},
        {"every page deleted, of a file that is gone", organize(path(QStringLiteral("gone.pdf")), {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.request.writesNothing());
        EXPECT_EQ(failureOf(organizing(c.request)), need);
    }
    // The same missing file with one row to write gets past the first check and is refused for the
    // file instead.
    EXPECT_EQ(failureOf(organizing(organize(path(QStringLiteral("gone.pdf")), {{0, 0, false}}))),
              currentL10n()->coreErrSelectedFileGone());
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

TEST_F(PageViewRunnersTest, AFillWritesOnlyTheChangedValuesAndTheyReadBackFromTheNewFile)
{
    const QString input = form(QStringLiteral("form.pdf"));
    // The setters drop a value equal to the opened one, and a name already recorded is not
    // replaced. Of the four calls below two entries remain, "name" and "agree", in the order they
    // were given.
    FillFormRequest request;
    request.input = input;
    // As the screen builds it: each field's value beside the one it was opened with.
    request.setText(QStringLiteral("name"), QStringLiteral("Grace Hopper"), QStringLiteral("Ada"));
    request.setText(QStringLiteral("address.street"), QStringLiteral("Main"), QStringLiteral("Main"));
    request.setChecked(QStringLiteral("agree"), false, true);
    request.setText(QStringLiteral("name"), QStringLiteral("Someone else"), QStringLiteral("Ada"));
    ASSERT_EQ(request.values.size(), 2) << "an unchanged value is not written, a name given again keeps its first";
    EXPECT_EQ(request.values.at(0).first, QStringLiteral("name"));
    EXPECT_EQ(request.values.at(0).second, QVariant(QStringLiteral("Grace Hopper")));
    // The checkbox value stays a bool in the QVariant; it is not stored as text.
    EXPECT_EQ(request.values.at(1).second, QVariant(false));

    const PagesToolResult filled = run(filling(request));
    // The name is compared whole, without madeAs, because this is the first fill of this form in
    // the test's library. The flattened file below has a suffix of its own, so it gets no counter
    // either.
    EXPECT_EQ(QFileInfo(filled.file).fileName(), QStringLiteral("form-filled.pdf"));
    EXPECT_EQ(fieldValue(filled.file, QStringLiteral("name")),
              sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Grace Hopper"}));
    EXPECT_EQ(fieldValue(filled.file, QStringLiteral("agree")),
              sheaf::PdfFormFieldValue(sheaf::PdfCheckedValue{false}));
    // This field was not in the request, so "Main" comes from the form itself: a fill must leave
    // the other fields as they were.
    EXPECT_EQ(fieldValue(filled.file, QStringLiteral("address.street")),
              sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Main"}));
    EXPECT_EQ(fieldValue(input, QStringLiteral("name")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Ada"}));

    // Flattened, the values are drawn into the page and the fields are gone.
    request.flatten = true;
    const PagesToolResult flat = run(filling(request));
    EXPECT_EQ(QFileInfo(flat.file).fileName(), QStringLiteral("form-filled-flat.pdf"));
    EXPECT_TRUE(runTask(service->formFields(flat.file)).isEmpty());
    EXPECT_TRUE(pagesOf(flat.file).contains(QStringLiteral("Grace Hopper"))) << pagesOf(flat.file).toStdString();
}

TEST_F(PageViewRunnersTest, AFillWithNothingToWriteIsRefusedAndAFlattenAloneIsNot)
{
    // The request below repeats the values the form already holds, so nothing is recorded and the
    // runner has no reason to write a file.
    const QString input = form(QStringLiteral("form.pdf"));
    FillFormRequest unchanged;
    unchanged.input = input;
    unchanged.setText(QStringLiteral("name"), QStringLiteral("Ada"), QStringLiteral("Ada"));
    unchanged.setChecked(QStringLiteral("agree"), true, true);
    EXPECT_TRUE(unchanged.writesNothing());
    EXPECT_EQ(failureOf(filling(unchanged)), currentL10n()->pdfFillSnackEmpty());
    EXPECT_TRUE(libraryPdfs().isEmpty());

    // Flattening changes the file even without a new value, so writesNothing() has to take the
    // flag into account as well as the list.
    FillFormRequest flattenOnly = unchanged;
    flattenOnly.flatten = true;
    EXPECT_FALSE(flattenOnly.writesNothing());
    const PagesToolResult flat = run(filling(flattenOnly));
    EXPECT_EQ(QFileInfo(flat.file).fileName(), QStringLiteral("form-filled-flat.pdf"));
    EXPECT_TRUE(runTask(service->formFields(flat.file)).isEmpty());

    // A value for a field the form lacks fails the fill and names the field.
    FillFormRequest stranger;
    stranger.input = input;
    // The opened value is a null string, so "x" counts as a change and the request passes
    // writesNothing(). The refusal then comes from the fill itself, which does not find the field.
    stranger.setText(QStringLiteral("nobody"), QStringLiteral("x"), QString());
    const QString refused = failureOf(filling(stranger));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("nobody: "))) << refused.toStdString();
    // The one PDF is the flattened file made above; the failed fill added none.
    EXPECT_EQ(libraryPdfs().size(), 1) << libraryPdfs().join(' ').toStdString();
}

// A form whose fields carry values but no drawn appearance: a text field, a
// checkbox that is on beside one that is off, and a combo box.
QByteArray formWithoutAppearances()
{
    // The entries are numbered from 1 in the order they stand, and references such as "5 0 R" rely
    // on it: a new object goes at the end, or the references have to be renumbered. None of the
    // widgets has an /AP entry, which is the point of this form. The flag 131072 (bit 18) makes
    // the choice field a combo box.
    return testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< /Length 5 >>\nstream\nBT ET\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 720]"
        " /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [50 600 80 630] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (decline) /V /Off /AS /Off /Rect [150 600 180 630] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (color) /Ff 131072 /Opt [(red) (green) (blue)] /V (green)"
        " /DA (/Helv 12 Tf 0 g) /Rect [50 500 250 520] /P 3 0 R >>",
    });
}

TEST_F(PageViewRunnersTest, AFlattenedFormKeepsTheValuesOfFieldsThatHadNoAppearance)
{
    const QString input = path(QStringLiteral("bare.pdf"));
    testing::writeFileBytes(input, formWithoutAppearances());
    // Carries one real change beside the flag, while flattenOnly has no values at all. Both ways
    // have to give the fields an appearance before they are drawn into the page.
    FillFormRequest changed;
    changed.input = input;
    changed.flatten = true;
    changed.setText(QStringLiteral("name"), QStringLiteral("Grace"), QStringLiteral("Ada"));
    FillFormRequest flattenOnly;
    flattenOnly.input = input;
    flattenOnly.flatten = true;
    const struct {
        const char* what;
        FillFormRequest request;
        QString name;
    } cases[] = {
        {"flattened as they are", flattenOnly, QStringLiteral("Ada")},
        {"a value set, then flattened", changed, QStringLiteral("Grace")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PagesToolResult flat = run(filling(c.request));
        // No fields may be left, so the texts found next can only come from the page's own
        // content.
        EXPECT_TRUE(runTask(service->formFields(flat.file)).isEmpty());
        const QString text = pagesOf(flat.file);
        EXPECT_TRUE(text.contains(c.name)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("green"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("red"))) << "a combo box shows its value only";

        // The box that is on is drawn, the one that is off is blank (page
        // drawn at 612 pixels: one pixel a point, y from the top).
        const std::optional<QByteArray> png = runTask(service->renderPage(flat.file, 0, 612));
        ASSERT_TRUE(png);
        const QImage page = QImage::fromData(*png).convertToFormat(QImage::Format_RGB32);
        // Counts dark pixels within a checkbox whose left edge is given. The box spans y 600 to
        // 630 from the bottom, which is rows 162 to 192 from the top of a page 792 high. Rows 164
        // to 189 and 26 columns from left + 2 are read, so two points at each edge stay out and a
        // border is not taken for a mark.
        const auto inked = [&page](int left) {
            int dark = 0;
            for (int y = 792 - 628; y < 792 - 602; ++y) {
                for (int x = left + 2; x < left + 28; ++x) {
                    dark += qGray(page.pixel(x, y)) < 128;
                }
            }
            return dark;
        };
        // The limit is low against the 676 pixels read, so the test does not depend on the shape
        // or weight of the mark. The box that is off allows no dark pixel at all.
        EXPECT_GT(inked(50), 20) << "the checkbox that is on";
        EXPECT_EQ(inked(150), 0) << "the checkbox that is off";
    }
}

TEST_F(PageViewRunnersTest, ALockedInputOpensOnlyWithThePasswordItsRequestCarries)
{
    // Only the locked copies are given to the runners; the plain files serve as their sources.
    const QString pages = locked(numbered(QStringLiteral("plain.pdf"), 2), QStringLiteral("pages.pdf"));
    const QString fields = locked(form(QStringLiteral("plain-form.pdf")), QStringLiteral("fields.pdf"));
    // The three lambdas build a fresh request for the passwords they are given, so the same
    // request can be run without a password, with a wrong one and with the right one.
    const auto rotate = [&](InputPasswords passwords) {
        RotatePdfRequest request = rotation(pages, 90, {1});
        request.passwords = std::move(passwords);
        return rotating(request);
    };
    const auto reorder = [&](InputPasswords passwords) {
        OrganizePdfRequest request = organize(pages, {{1, 0, false}, {0, 0, false}});
        request.passwords = std::move(passwords);
        return organizing(request);
    };
    const auto fill = [&](InputPasswords passwords) {
        FillFormRequest request;
        request.input = fields;
        request.passwords = std::move(passwords);
        request.setText(QStringLiteral("name"), QStringLiteral("Grace"), QStringLiteral("Ada"));
        return filling(request);
    };
    const struct {
        const char* name;
        std::function<Runner(InputPasswords)> runner;
        QString input;
    } cases[] = {
        {"rotate", rotate, pages},
        {"organize", reorder, pages},
        {"fill form", fill, fields},
    };
    // Both lists name both files, so one list serves every row of the table.
    const InputPasswords wrong{{pages, QStringLiteral("guess")}, {fields, QStringLiteral("guess")}};
    const InputPasswords right{{pages, QStringLiteral("user-secret")}, {fields, QStringLiteral("user-secret")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two refused runs come before the one that works. If either of them wrote a file, the
        // count after the loop would be more than three.
        const QString without = failureOf(c.runner({}));
        EXPECT_NE(without, QStringLiteral("no error"));
        EXPECT_NE(failureOf(c.runner(wrong)), QStringLiteral("no error"));
        const PagesToolResult result = run(c.runner(right));
        EXPECT_TRUE(QFileInfo::exists(result.file));
    }
    const QStringList made = libraryPdfs();
    ASSERT_EQ(made.size(), 3) << made.join(' ').toStdString();
    for (const QString& file : made) {
        SCOPED_TRACE(file.toStdString());
        const QString name = QFileInfo(file).fileName();
        if (name == QStringLiteral("pages-rotated.pdf")) {
            // The new file has a path of its own, so the password is paired with that path and not
            // with the input's. Only the second page was asked for, hence 0 and 90.
            EXPECT_EQ(rotations(file, {{file, QStringLiteral("user-secret")}}), (QList<int>{0, 90}));
        } else if (name == QStringLiteral("fields-filled.pdf")) {
            EXPECT_EQ(fieldValue(file, QStringLiteral("name"), {{file, QStringLiteral("user-secret")}}),
                      sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Grace"}));
        } else {
            // Anything that is neither the rotated nor the filled file has to be the organized
            // one, so an unexpected name fails here.
            EXPECT_EQ(name, QStringLiteral("pages-organized.pdf"));
        }
    }
}

} // namespace
} // namespace orvel
