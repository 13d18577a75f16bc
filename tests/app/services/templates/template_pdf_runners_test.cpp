// The templates tool's PDF request run by its runner without a window: the
// PDF read back through the real engine, its name made from the form, and
// the use of the saved template it came from counted once it is kept.
#include "services/templates/template_pdf_runners.h"

#include "core/preference_store.h"
#include "services/templates/template_store.h"
#include "support/storage_fixture.h"
#include "template_fonts.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

// What the tests compare, copied out so that nothing refers to the PDF after it is closed.
struct ReadBack {
    int pages = 0;
    std::optional<QString> title;
    QString text;
};

// Opens the file, gathers the text of all pages into one string and closes the document before the
// engine that opened it. path is taken by value so that the coroutine owns it while it is
// suspended.
QCoro::Task<ReadBack> readBackTask(QString path)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
    auto doc = co_await pdf->open(source);
    ReadBack facts;
    facts.pages = doc->pageCount();
    facts.title = doc->title();
    for (int i = 0; i < facts.pages; ++i) {
        // Pages are counted from 0 and read in order, one at a time.
        facts.text += co_await doc->extract(sheaf::PdfPagesSingle{i});
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return facts;
}

class TemplatePdfRunnersTest : public testing::StorageTest {
protected:
    // The base sets up storage and prefs, so it must run before the service and the store take
    // their pointers. The store is loaded here so that the tests can add to it straight away.
    void SetUp() override
    {
        StorageTest::SetUp();
        testing::loadTemplateFonts();
        service = std::make_unique<TemplateService>(storage.get());
        store = std::make_unique<TemplateStore>(prefs.get());
        runTask(store->load());
    }

    // Reads state at the time of the call, so a test that replaces state changes the next run.
    // Until then the runs share one state and its outputs add up.
    JobContext job() const { return JobContext(state, {}); }

    // Waits for the runner to finish; a JobCancelled raised in the task comes out of this call.
    TemplatePdfResult run(const TemplatePdfRequest& request)
    {
        return runTask(runTemplatePdf(service.get(), store.get(), request, job()));
    }

    // A small invoice that fits on one page. Its item and customer are Latin text, so they can be
    // looked for in the PDF's text layer. templateId is left unset, which means the form belongs
    // to no saved template.
    static TemplatePdfRequest invoice(const QString& number)
    {
        TemplatePdfRequest request;
        request.kind = TemplateKind::invoice;
        request.kindName = QStringLiteral("Invoice");
        request.data = TemplateData()
                           .withField(QStringLiteral("number"), number)
                           .withField(QStringLiteral("fromName"), QStringLiteral("Acme Studio"))
                           .withField(QStringLiteral("toName"), QStringLiteral("Globex"))
                           .withField(QStringLiteral("currency"), QStringLiteral("EUR"))
                           .withItems({{QStringLiteral("Logo design"), 2, 120}});
        return request;
    }

    // The PDFs in the folder of file.
    static QStringList pdfsBeside(const QString& file)
    {
        return QDir(QFileInfo(file).absolutePath()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }

    // Shared by the states the tests create: once it is cancelled, a new JobState made with it
    // starts out cancelled.
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    std::shared_ptr<JobState> state = std::make_shared<JobState>(token);
    std::unique_ptr<TemplateService> service;
    std::unique_ptr<TemplateStore> store;
};

TEST_F(TemplatePdfRunnersTest, TheNameComesFromTheKindAndTheFormAndStaysAsWritten)
{
    // Longer than the room left after the kind's name, so that the cut is reached.
    const QString subject70(70, QLatin1Char('s'));
    // One row for each rule of the name: the kind's name comes first, then the one field that this
    // kind uses, trimmed and without a .pdf ending. In the long row, "Cover letter " takes 13
    // characters, so nameLength - 13 are left for the subject.
    const struct {
        const char* what;
        QString kindName;
        TemplateKind kind;
        TemplateData data;
        QString name;
    } cases[] = {
        {"an empty invoice", QStringLiteral("Invoice"), TemplateKind::invoice, {}, QStringLiteral("Invoice")},
        {"an invoice's number", QStringLiteral("Invoice"), TemplateKind::invoice,
         TemplateData().withField(QStringLiteral("number"), QStringLiteral("INV/7")), QStringLiteral("Invoice INV/7")},
        {"a resume's name, trimmed", QStringLiteral("Resume"), TemplateKind::resume,
         TemplateData().withField(QStringLiteral("name"), QStringLiteral(" Ana Lee ")),
         QStringLiteral("Resume Ana Lee")},
        {"a long subject, cut", QStringLiteral("Cover letter"), TemplateKind::coverLetter,
         TemplateData().withField(QStringLiteral("subject"), subject70),
         QStringLiteral("Cover letter ") + subject70.left(TemplatePdfRequest::nameLength - 13)},
        {"a subject ending in .pdf", QStringLiteral("Formal letter"), TemplateKind::formalLetter,
         TemplateData().withField(QStringLiteral("subject"), QStringLiteral("report.pdf")),
         QStringLiteral("Formal letter report")},
        {"another kind's key counts for nothing", QStringLiteral("Invoice"), TemplateKind::invoice,
         TemplateData().withField(QStringLiteral("subject"), QStringLiteral("Rent")), QStringLiteral("Invoice")},
        // The catalogue's kind name keeps its slash (the PDF's title).
        {"a slash in the kind's name", QStringLiteral("Resume / CV"), TemplateKind::resume,
         TemplateData().withField(QStringLiteral("name"), QStringLiteral("Ana Lee")),
         QStringLiteral("Resume / CV Ana Lee")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemplatePdfRequest request;
        request.kindName = c.kindName;
        request.kind = c.kind;
        request.data = c.data;
        // The method and the static function must agree, as a name can be asked for before a
        // request exists.
        EXPECT_EQ(request.name(), c.name);
        EXPECT_EQ(TemplatePdfRequest::nameFor(c.kindName, c.kind, c.data), c.name);
    }
}

TEST_F(TemplatePdfRunnersTest, APdfGoesIntoTheLibraryUnderItsNameAndCountsAUseOfItsTemplate)
{
    TemplateDocument document;
    document.kind = TemplateKind::invoice;
    document.data = invoice(QStringLiteral("INV-1")).data;
    // The template starts with INV-1 and no uses, which the first row below must leave as they
    // are.
    const SavedTemplate saved = runTask(store->add(document, true, QStringLiteral("Acme invoices")));

    // The rows depend on their order, because they share the store: uses runs 0, 1, 2, and the
    // number kept by the second row is what the third must find.
    const struct {
        const char* what;
        QString number;
        bool fromTemplate;
        int uses;
        QString keptNumber;
    } cases[] = {
        {"a form of its own counts nothing", QStringLiteral("INV-7"), false, 0, QStringLiteral("INV-1")},
        {"from the template: a use, and its number kept", QStringLiteral("INV-8"), true, 1, QStringLiteral("INV-8")},
        {"a blank number keeps the last one", QString(), true, 2, QStringLiteral("INV-8")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemplatePdfRequest request = invoice(c.number);
        // Without an id the run can't be traced to a template, even if the form holds the same
        // data.
        if (c.fromTemplate) {
            request.templateId = saved.id;
        }
        const TemplatePdfResult result = run(request);
        EXPECT_EQ(result.pages, 1);
        EXPECT_TRUE(result.file.startsWith(storage->libraryRoot() + QLatin1Char('/'))) << result.file.toStdString();
        // The names in this table hold no characters a file name has to avoid, so the file's name
        // and the request's name are equal.
        EXPECT_EQ(QFileInfo(result.file).completeBaseName(), request.name());
        EXPECT_TRUE(state->outputs.contains(result.file)) << "the job's output";
        const ReadBack facts = runTask(readBackTask(result.file));
        EXPECT_EQ(facts.pages, 1);
        // The title is read from the PDF itself and not from the file's name.
        EXPECT_EQ(facts.title, request.name());
        EXPECT_TRUE(facts.text.contains(QStringLiteral("Logo design"))) << facts.text.toStdString();
        EXPECT_TRUE(facts.text.contains(QStringLiteral("Globex")));
        // Read anew from the store after the run; saved is a value from before and would show the
        // old count.
        const SavedTemplate now = store->items().first();
        EXPECT_EQ(now.uses, c.uses);
        // The number is remembered so the next invoice can follow on from it, and a blank one must
        // not wipe it out.
        EXPECT_EQ(now.document.data.field(QStringLiteral("number")), c.keptNumber);
    }
    // The same name again gets a file of its own.
    const TemplatePdfResult first = run(invoice(QStringLiteral("INV-9")));
    const TemplatePdfResult second = run(invoice(QStringLiteral("INV-9")));
    EXPECT_NE(first.file, second.file);
    // Three files from the table and two for INV-9, all in one folder; a lost or overwritten file
    // would lower the count.
    EXPECT_EQ(pdfsBeside(first.file).size(), 5);
}

// A job cancelled once its PDF is written loses the PDF (the job's output)
// and so counts no use of the template either.
TEST_F(TemplatePdfRunnersTest, ACancelledPdfCountsNoUse)
{
    // The template's data stays empty, so a number found in it later could come only from this
    // run.
    TemplateDocument document;
    document.kind = TemplateKind::invoice;
    const SavedTemplate saved = runTask(store->add(document, true, QStringLiteral("Acme invoices")));
    TemplatePdfRequest request = invoice(QStringLiteral("INV-2"));
    request.templateId = saved.id;

    // The callback cancels the token from inside the run, which puts the cancellation after the
    // start and before the use is counted.
    state = std::make_shared<JobState>(token, PreflightGate{}, [this](const QString&) { token->cancel(); });
    EXPECT_THROW(run(request), JobCancelled);
    // The output was recorded before the job stopped, so this run got further than the second one
    // below.
    EXPECT_EQ(state->outputs.size(), 1) << "the PDF was asked for";
    EXPECT_EQ(store->items().first().uses, 0);
    // INV-2 must not be kept, since the count and the number belong to the same step.
    EXPECT_TRUE(store->items().first().document.data.field(QStringLiteral("number")).isEmpty());

    // Cancelled before it starts: no PDF is asked for.
    state = std::make_shared<JobState>(token);
    // The token is still cancelled from the first run; the new state serves to start with an empty
    // list of outputs.
    EXPECT_THROW(run(request), JobCancelled);
    EXPECT_TRUE(state->outputs.isEmpty());
    EXPECT_EQ(store->items().first().uses, 0);
}

} // namespace
} // namespace orvel
