#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/page_number_style.h"

#include "io/file_sink.h"
#include "ops/pdf_sugar.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;
using testing::readFileBytes;
using testing::runTask;

QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); }

QCoro::Task<void> ownerOnly(QString source, QString target, QString owner)
{
    auto pdf = sheaf::Pdf::create();
    auto sink = co_await sheaf::FileSink::create(target);
    sheaf::PdfEncryptionConfig config;
    config.ownerPassword = owner;
    config.permissions.modify = false;
    const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
    co_await sheaf::PdfSugar::encrypt(pdf, input, sink, config);
    co_await sink->close();
    co_await pdf->dispose();
}

class PdfDecorationsTest : public testing::PdfJobTest {};

TEST_F(PdfDecorationsTest, PageNumberLabels)
{
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::plain, {}, 7, 12), QStringLiteral("7"));
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::pageOf, {}, 7, 12), QStringLiteral("Page 7 of 12"));
    EXPECT_EQ(pageNumberLabel(PageNumberStyle::dashed, QStringLiteral("A-"), 3, 9), QStringLiteral("A-\u2013 3 \u2013"));
}

TEST_F(PdfDecorationsTest, PasswordSetThenRemovedKeepsThePagesAndNeverShowsThePassword)
{
    const auto l10n = currentL10n();
    const QString input = photoInput("report.pdf", 2);
    const QString secret = QStringLiteral("Tr0ub4dor&3-secret");
    EXPECT_EQ(failureOf([&] { job<QString>([&] { return service->protect(input, QStringLiteral("abc")); }); }),
              l10n->coreErrPasswordShort());

    logged.clear();
    const auto previous = qInstallMessageHandler(&keepLog);
    const QString locked = job<QString>([&] { return service->protect(input, secret); }, QStringLiteral("Protect"));
    EXPECT_EQ(QFileInfo(locked).fileName(), QStringLiteral("report-protected.pdf"));
    // It asks for the password when opened.
    try {
        engineView(locked);
        ADD_FAILURE() << "opened without a password";
    } catch (const sheaf::PdfError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).toLower().contains(QLatin1String("password")));
    }

    // A wrong password: the engine's refusal, and no output.
    EXPECT_THROW(job<QString>([&] { return service->unlock(locked, QStringLiteral("wrong-one")); }),
                 sheaf::PdfEngineError);
    EXPECT_EQ(failureOf([&] { job<QString>([&] { return service->unlock(locked, QString()); }); }),
              l10n->coreErrEnterPassword());
    const QString open = job<QString>([&] { return service->unlock(locked, secret); }, QStringLiteral("Unlock"));
    EXPECT_EQ(QFileInfo(open).fileName(), QStringLiteral("report-protected-unlocked.pdf"));
    EXPECT_EQ(engineView(open).pageCount, 2);
    EXPECT_EQ(QDir(QFileInfo(locked).absolutePath()).entryList(QStringList{QStringLiteral("*.pdf")}, QDir::Files).size(), 2) << locked.toStdString();
    runTask(jobs->flushHistory());
    runTask(prefs->flush());
    qInstallMessageHandler(previous);

    // Nowhere in clear: not in the files, the log, the job history or the preferences.
    EXPECT_FALSE(readFileBytes(locked).contains(secret.toUtf8()));
    EXPECT_FALSE(readFileBytes(open).contains(secret.toUtf8()));
    EXPECT_FALSE(logged.join('\n').contains(secret));
    for (const auto& entry : jobs->jobs()) {
        EXPECT_FALSE(entry->title.contains(secret));
    }
    QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".pdf"))) {
            EXPECT_FALSE(readFileBytes(file).contains(secret.toUtf8())) << file.toStdString();
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfDecorationsTest, ChecksComeBeforeAnyOutput)
{
    const auto l10n = currentL10n();
    const QString input = photoInput("a4.pdf", 1);
    EXPECT_EQ(failureOf([&] { job<QString>([&] { return service->cropMargins(input, 0); }); }), l10n->coreErrMargin());
    EXPECT_EQ(failureOf([&] { job<QString>([&] { return service->cropMargins(input, 150); }); }),
              l10n->coreErrCropTooLarge());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&] {
                      return service->textWatermark(input, QStringLiteral("   "), sheaf::PdfCorner::topLeft, false, 24,
                                                    0.5, 0);
                  });
              }),
              l10n->pdfWatermarkEnterText());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&] {
                      return service->imageWatermark(input, path("gone.png"), sheaf::PdfCorner::topLeft, 24, 0.5, 0.2);
                  });
              }),
              l10n->coreErrWatermarkImageGone());
    testing::writeFileBytes(path("not-an-image.png"), "nothing here");
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&] {
                      return service->imageWatermark(input, path("not-an-image.png"), sheaf::PdfCorner::topLeft, 24,
                                                     0.5, 0.2);
                  });
              }),
              l10n->coreErrWatermarkImageGone());
    EXPECT_EQ(failureOf([&] {
                  job<QString>([&] {
                      return service->pageNumbers(path("missing.pdf"), sheaf::PdfCorner::bottomRight, 0, {}, 1, 12,
                                                  PageNumberStyle::plain);
                  });
              }),
              l10n->coreErrSelectedFileGone());
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

TEST_F(PdfDecorationsTest, OwnerPasswordOnlyFilesStayProtected)
{
    const QString plain = photoInput("plain.pdf", 2);
    const QString input = path("owner-only.pdf");
    runTask(ownerOnly(plain, input, QStringLiteral("owner-secret")));
    const QByteArray before = QCryptographicHash::hash(readFileBytes(input), QCryptographicHash::Sha256);
    const auto repaired = job<RepairResult>([&] { return service->repair(input, [](JobProgress) {}); });
    EXPECT_FALSE(repaired.rasterized);
    EXPECT_TRUE(runTask(service->inspect(repaired.file)).isEncrypted);
    EXPECT_EQ(QCryptographicHash::hash(readFileBytes(input), QCryptographicHash::Sha256), before);
}

} // namespace
} // namespace orvel
