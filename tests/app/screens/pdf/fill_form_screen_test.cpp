// The fill-form screen as a user works it: a real AcroForm PDF, its rows
// typed into and ticked, and the saved file's fields read back with the engine.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "ui/dialogs/dialogs.h"
#include "screens/pdf/fill_form_screen.h"
#include "ui/kit/empty_state.h"

#include "support/pdf_file.h"

#include <QCheckBox>

using namespace orvel;
using namespace orvel::testing;

namespace fill_form_screen_test {
namespace {

// One page with a required text field "name" (tooltip "Your name"), a
// checkbox "agree" with its on and off looks, a drop-down "color" and a
// read-only text field "id".
QByteArray fillFormPdf()
{
    // The objects are numbered by their place in this list, from 1: catalogue 1, page 3, "name" 5,
    // "agree" 6, "color" 7, its looks for on and off 8 and 9, "id" 10, font 11. An object put in
    // between shifts the later ones, and the references such as "8 0 R" must follow. The Length
    // entries count the stream's bytes: "0 0 20 20 re f" has 14.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 10 0 R]"
        " /DR << /Font << /Helv 11 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 10 0 R] >>",
        "<< /Length 5 >>\nstream\nBT ET\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /TU (Your name) /Ff 2 /V (Ada) /DA (/Helv 12 Tf 0 g)"
        " /Rect [50 700 250 720] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [50 650 70 670] /P 3 0 R"
        " /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (color) /Ff 131072 /Opt [(red) (green) (blue)] /V (red)"
        " /DA (/Helv 12 Tf 0 g) /Rect [50 600 200 620] /P 3 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 14 >>\nstream\n0 0 20 20 re f\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (id) /Ff 1 /V (X-1) /DA (/Helv 12 Tf 0 g)"
        " /Rect [50 550 250 570] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

class FillFormScreenTest : public PdfToolTest {
protected:
    void TearDown() override
    {
        // Renders switches to Arabic while the other tests compare English texts, so the chosen
        // language is cleared. This comes before the base class's TearDown because it still needs
        // the services.
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    FillFormScreen* openWith(const QString& name, const QByteArray& bytes)
    {
        // Null when the screen did not open, so callers assert on it first. A wait that runs out
        // is not reported here: the screen is returned either way, and the test's own checks show
        // what is missing.
        auto* screen = openScreen<FillFormScreen>(ToolId::fillForm, writePdf(name, bytes));
        if (screen) {
            // The fields may already be read by the time the screen shows.
            waitUntil([&] { return !screen->loading(); }, 15000);
            settleWindow();
        }
        return screen;
    }

    QString saveAndWait(FillFormScreen* screen)
    {
        // Counted before the click, so the wait below needs a new job as well as a result. A
        // result still standing from an earlier save would not be enough. If no result comes, the
        // empty string returned makes the caller's file name check fail.
        const int before = jobCount();
        screen->primaryButton()->click();
        waitUntil([&] { return jobCount() > before && !screen->busy() && screen->result(); }, 30000);
        expectNewestJobSucceeded();
        return screen->result().value_or(QString());
    }

    sheaf::PdfFormFieldValue valueIn(const QString& file, const QString& name)
    {
        // Reads the fields from the file again on each call, so the answer is what was saved and
        // not what the screen holds. A name that is not there gives PdfNoValue, which equals none
        // of the values the tests expect.
        for (const sheaf::PdfFormField& field : runTask(services->pdf()->formFields(file))) {
            if (field.name == name) {
                return field.value;
            }
        }
        return sheaf::PdfNoValue{};
    }
};

TEST_F(FillFormScreenTest, FilledTextCheckboxAndChoiceReadBackFlattenedAndNot)
{
    auto* screen = openWith(QStringLiteral("form.pdf"), fillFormPdf());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->fields().size(), 4);
    auto* fields = screen->findChild<QWidget*>(QStringLiteral("fillFields"));
    ASSERT_NE(fields, nullptr);
    EXPECT_TRUE(fields->isVisible());
    ASSERT_NE(screen->textField(QStringLiteral("name")), nullptr);
    // The row is looked up by the field's /T name, but a screen reader is given its tooltip, /TU.
    EXPECT_EQ(screen->textField(QStringLiteral("name"))->accessibleName(), QStringLiteral("Your name"));
    EXPECT_FALSE(screen->textField(QStringLiteral("id"))->isEnabled());
    EXPECT_EQ(screen->textField(QStringLiteral("color"))->text(), QStringLiteral("red"));
    renderShots(QStringLiteral("fill_form"));

    typeInto(screen->textField(QStringLiteral("name")), QStringLiteral("Grace"));
    screen->checkField(QStringLiteral("agree"))->click();
    typeInto(screen->textField(QStringLiteral("color")), QStringLiteral("green"));
    // Name, checkbox and choice. The read-only "id" is among the four fields but not among the
    // changes.
    EXPECT_EQ(screen->changes().size(), 3);
    const QString filled = saveAndWait(screen);
    EXPECT_EQ(QFileInfo(filled).fileName(), QStringLiteral("form-filled.pdf"));
    // The comparison covers the kind of value as well as its content: a choice written back as
    // plain text would not equal PdfChoiceValue, even with the same word.
    EXPECT_EQ(valueIn(filled, QStringLiteral("name")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Grace"}));
    EXPECT_EQ(valueIn(filled, QStringLiteral("agree")), sheaf::PdfFormFieldValue(sheaf::PdfCheckedValue{true}));
    EXPECT_EQ(valueIn(filled, QStringLiteral("color")), sheaf::PdfFormFieldValue(sheaf::PdfChoiceValue{"green"}));
    EXPECT_EQ(valueIn(filled, QStringLiteral("id")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"X-1"}));
    renderShots(QStringLiteral("fill_form_done"));

    // Flattened: the fields are gone and the answers are page text.
    auto* flatten = screen->findChild<QCheckBox*>(QStringLiteral("fillFlatten"));
    ASSERT_NE(flatten, nullptr);
    flatten->click();
    // Switching to flattened output drops the earlier result. Waiting for that first keeps
    // saveAndWait from returning the file of the first save.
    ASSERT_TRUE(waitUntil([&] { return screen->flatten() && !screen->result(); }, 2000));
    const QString flat = saveAndWait(screen);
    EXPECT_EQ(QFileInfo(flat).fileName(), QStringLiteral("form-filled-flat.pdf"));
    EXPECT_TRUE(runTask(services->pdf()->formFields(flat)).isEmpty());
    // An empty field list alone would also fit a file that had lost its answers, so the typed name
    // must be found in the page's text.
    EXPECT_TRUE(pagesOf(flat).contains(QStringLiteral("Grace"))) << pagesOf(flat).toStdString();
    // The opened form keeps its own values.
    EXPECT_EQ(valueIn(*screen->file(), QStringLiteral("name")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Ada"}));
}

TEST_F(FillFormScreenTest, AChangeUndoneIsNoChange)
{
    auto* screen = openWith(QStringLiteral("form.pdf"), fillFormPdf());
    ASSERT_NE(screen, nullptr);
    QLineEdit* name = screen->textField(QStringLiteral("name"));
    typeInto(name, QStringLiteral("Adam"));
    typeInto(name, QStringLiteral("Ada"));
    QCheckBox* agree = screen->checkField(QStringLiteral("agree"));
    agree->click();
    agree->click();
    // Changes are measured against the values in the file: "Ada" is the form's own /V, and two
    // clicks bring the checkbox back to /Off. Edits that end where they began therefore leave
    // nothing to save.
    EXPECT_TRUE(screen->changes().isEmpty());
    const int before = jobCount();
    screen->primaryButton()->click();
    // The notice is awaited before the jobs are counted, so the click has been handled by then and
    // an unchanged count means that it started none.
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }, 2000));
    EXPECT_EQ(snackText(), QStringLiteral("Fill in at least one field first."));
    EXPECT_EQ(jobCount(), before);
}

TEST_F(FillFormScreenTest, APdfWithoutFieldsOffersAnnotate)
{
    auto* screen = openWith(QStringLiteral("plain.pdf"), numberedPdf(1));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->fields().isEmpty());
    EXPECT_NE(screen->findChild<EmptyState*>(QStringLiteral("fillNoFields")), nullptr);
    EXPECT_NE(screen->findChild<QPushButton*>(QStringLiteral("fillOpenAnnotate")), nullptr);
    // With no field there is nothing to save, so the way on is the annotate button and not the
    // primary one.
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    renderShots(QStringLiteral("fill_form_no_fields"));
}

TEST_F(FillFormScreenTest, AFileThatCannotBeReadGoesBackToChoosing)
{
    // A PDF header with no objects behind it: the name and the first bytes look right, and the
    // failure comes only when the fields are read.
    auto* screen = openWith(QStringLiteral("broken.pdf"), QByteArray("%PDF-1.4 nothing"));
    ASSERT_NE(screen, nullptr);
    // The dialog may appear after loading has ended, so openWith's wait does not cover it. The
    // screen itself stays open, without a file.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 15000));
    EXPECT_FALSE(screen->file().has_value());
    popIfCurrent(dialog());
}

TEST_F(FillFormScreenTest, Renders)
{
    auto* screen = openWith(QStringLiteral("form.pdf"), fillFormPdf());
    ASSERT_NE(screen, nullptr);
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    // The typed values survive the new language.
    EXPECT_EQ(screen->textField(QStringLiteral("name"))->text(), QStringLiteral("Ada"));
    renderShots(QStringLiteral("fill_form_ar"));
}

} // namespace
} // namespace fill_form_screen_test
