// Saving a signing request's layout as a template, run by its runner without
// a window against a real template store in a temporary folder: the template
// and its copy of the PDF stored as the request says, and nothing stored for
// a file that is gone or a job cancelled before or while the store writes.
#include "services/signatures/sign_template_runners.h"

#include "core/file_system_error.h"
#include "services/signatures/sign_template_service.h"

#include "support/storage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

class SignTemplateRunnersTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        store = std::make_unique<SignTemplateService>(storage.get());
        lease = path(QStringLiteral("outside/Lease 2024.pdf"));
        touch(lease, "%PDF-1.4 lease");
    }

    JobContext job() const { return JobContext(std::make_shared<JobState>(token), {}); }

    // Two people, a signature box for each and the first one's initials.
    SaveSignTemplateRequest twoPeople() const
    {
        SaveSignTemplateRequest request;
        request.file = lease;
        request.name = QStringLiteral("  Lease  ");
        request.roles = {QStringLiteral("Tenant"), QStringLiteral("Landlord")};
        request.ordered = true;
        request.fields = {box(0, SignFieldKind::signature), box(1, SignFieldKind::signature),
                          box(0, SignFieldKind::initials)};
        return request;
    }

    static SignField box(int person, SignFieldKind kind)
    {
        SignField field;
        field.recipient = person;
        field.kind = kind;
        field.page = person;
        field.x = 0.1 * (person + 1);
        field.y = 0.5;
        field.w = 0.2;
        field.h = 0.05;
        return field;
    }

    // The template folders the store holds, each named by its template's id.
    QStringList folders() const
    {
        const QString root = runTask(store->folder());
        return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    std::unique_ptr<SignTemplateService> store;
    QString lease;
};

TEST_F(SignTemplateRunnersTest, ATemplateIsStoredWithItsCopyOfThePdfAsTheRequestSays)
{
    SaveSignTemplateRequest alone = twoPeople();
    alone.roles = {QStringLiteral("Tenant")};
    alone.fields = {box(0, SignFieldKind::signature)};
    const struct {
        const char* what;
        SaveSignTemplateRequest request;
        bool ordered;
    } cases[] = {
        {"two people one after another", twoPeople(), true},
        {"one person keeps no order", alone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request.inOrder(), c.ordered);
        const SignTemplate saved = runTask(runSaveSignTemplate(store.get(), c.request, job())).saved;
        EXPECT_EQ(saved.name, QStringLiteral("Lease"));
        EXPECT_EQ(saved.roles, c.request.roles);
        EXPECT_EQ(saved.ordered, c.ordered);
        ASSERT_EQ(saved.fields.size(), c.request.fields.size());
        for (qsizetype i = 0; i < saved.fields.size(); ++i) {
            EXPECT_EQ(saved.fields.at(i).toJson().serialize(), c.request.fields.at(i).toJson().serialize());
        }
        QFile copy(saved.pdfPath);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << saved.pdfPath.toStdString();
        EXPECT_EQ(copy.readAll(), QByteArray("%PDF-1.4 lease"));
        EXPECT_EQ(QFileInfo(saved.pdfPath).fileName(), QStringLiteral("Lease 2024.pdf"));

        const QList<SignTemplate> listed = runTask(store->list());
        ASSERT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed.first().id, saved.id) << "the newest first";
        EXPECT_EQ(listed.first().ordered, c.ordered);
    }
    EXPECT_EQ(runTask(store->list()).size(), 2);
}

TEST_F(SignTemplateRunnersTest, NothingIsStoredForAFileThatIsGoneOrACancelledJob)
{
    SaveSignTemplateRequest gone = twoPeople();
    gone.file = path(QStringLiteral("outside/Gone.pdf"));
    EXPECT_THROW(runTask(runSaveSignTemplate(store.get(), gone, job())), FileSystemError);

    token->cancel();
    EXPECT_THROW(runTask(runSaveSignTemplate(store.get(), twoPeople(), job())), JobCancelled) << "cancelled before";

    // Cancelled once the store has begun: the template it wrote is taken out again.
    token = std::make_shared<CancelToken>();
    JobTask<SaveSignTemplateResult> saving = runSaveSignTemplate(store.get(), twoPeople(), job());
    token->cancel();
    EXPECT_THROW(runTask(std::move(saving)), JobCancelled) << "cancelled while the store wrote";

    EXPECT_TRUE(runTask(store->listAll()).isEmpty());
    EXPECT_TRUE(folders().isEmpty()) << folders().join(' ').toStdString();
}

} // namespace
} // namespace orvel
