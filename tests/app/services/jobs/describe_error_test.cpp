/*
 * Checks how exceptions become the text a user sees, and whether trying again is offered for them.
 * Errors are passed to describeError directly, through exception pointers, and after being thrown
 * on a worker thread and rethrown in the coroutine that awaits it. Engine errors carry only a
 * text, so a table ties each text to its PdfFailure, its shown sentence and its retry answer. What
 * nothing recognises falls back to one generic sentence.
 */
#include "services/jobs/describe_error.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/file_system_error.h"
#include "core/platform_error.h"
#include "sheaf/types/pdf_errors.h"

#include "support/run_task.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orvel {
namespace {

// The loop turns every number below appErrorCodeCount into a code, so it covers the codes as long
// as they run from 0 without gaps. Each gets the same detail, whether or not its message uses one.
TEST(DescribeErrorTest, AnAppExceptionGivesItsMessage)
{
    const AppException text(QStringLiteral("Choose at least one image."));
    EXPECT_EQ(describeError(text), text.message());
    for (int i = 0; i < appErrorCodeCount; ++i) {
        const AppException coded(static_cast<AppErrorCode>(i), QStringLiteral("webp"));
        EXPECT_EQ(describeError(coded), coded.message());
    }
}

// Every branch throws, so no value is ever returned. The int result only gives the worker's future
// a type to await, and any number other than 0 or 1 takes the engine error.
int failInWorker(int which)
{
    switch (which) {
    case 0:
        throw AppException(AppErrorCode::saveFormat, QStringLiteral("heic"));
    case 1:
        throw FileSystemError(FileSystemErrorKind::pathNotFound, QStringLiteral("/gone"));
    default:
        throw sheaf::PdfEngineError(QStringLiteral("no objects found"));
    }
}

// The worker's exception is kept in the future and thrown again at the co_await, on the awaiting
// side. From there it leaves through this task to whoever runs it.
QCoro::Task<int> awaitWorker(int which)
{
    co_return co_await QtConcurrent::run(failInWorker, which);
}

TEST(AppExceptionTest, KeepsItsTypeAcrossAWorker)
{
    try {
        orvel::testing::runTask(awaitWorker(0));
        // FAIL records the failure and returns from the test. It throws nothing here that the
        // handler below could take for the expected error.
        FAIL() << "expected an AppException";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code(), AppErrorCode::saveFormat);
        EXPECT_EQ(error.detail(), QStringLiteral("heic"));
    }
    EXPECT_THROW(orvel::testing::runTask(awaitWorker(1)), FileSystemError);
    // Foreign errors arrive wrapped and are still described by their kind.
    try {
        orvel::testing::runTask(awaitWorker(2));
        FAIL() << "expected an error";
    } catch (const std::exception& error) {
        // Compared by text rather than by type, since the wrapping may hide the type. The text "no
        // objects found" is also a row of the engine table below and gives the same sentence
        // there.
        EXPECT_EQ(describeError(error), QStringLiteral("The selected PDF is empty or damaged."));
    }
}

TEST(DescribeErrorTest, EachKindGetsItsText)
{
    const QString fileSystem =
        QStringLiteral("Orvel could not read or write the file. It may have been moved or deleted.");
    const QString generic = QStringLiteral("Something went wrong. Please try again.");

    EXPECT_EQ(describeError(AuthFailure(QStringLiteral("Wrong password"), 401, QStringLiteral("bad_login"))),
              QStringLiteral("Wrong password"));
    // All four kinds share one sentence, so neither the kind nor the path may show in the text.
    for (auto kind : {FileSystemErrorKind::general, FileSystemErrorKind::pathNotFound,
                      FileSystemErrorKind::accessDenied, FileSystemErrorKind::pathAlreadyExists}) {
        EXPECT_EQ(describeError(FileSystemError(kind, QStringLiteral("/tmp/x.pdf"))), fileSystem);
    }
    EXPECT_EQ(describeError(std::filesystem::filesystem_error(
                  "open", std::make_error_code(std::errc::no_such_file_or_directory))),
              fileSystem);
    EXPECT_EQ(describeError(sheaf::PdfCancelled()), QStringLiteral("The operation was cancelled."));
    EXPECT_EQ(describeError(sheaf::PdfError(QStringLiteral("odd"))), generic);
    // The pointer form has to give the same sentence as the object passed directly above.
    EXPECT_EQ(describeError(std::make_exception_ptr(sheaf::PdfCancelled::instance())),
              QStringLiteral("The operation was cancelled."));
    // The word "format" must not lead to a message about formats: a plain runtime_error is not
    // read for its text.
    EXPECT_EQ(describeError(std::runtime_error("format")), generic);
    EXPECT_EQ(describeError(TimeoutError(std::chrono::milliseconds(8000))), generic);
    // A browser that could not be opened is said so; other platform codes stay generic.
    EXPECT_EQ(describeError(PlatformError(QStringLiteral("LAUNCH_FAILED"), QStringLiteral("Could not open the browser."))),
              QStringLiteral("Could not open your web browser to sign in. Check that this computer has a default "
                             "browser, then try again."));
    EXPECT_EQ(describeError(PlatformError(QStringLiteral("PORT_IN_USE"), QStringLiteral("Port 1 is in use."))), generic);
}

// The engine's texts never reach the user: each is read for what it means,
// and trying again is offered only where it could end otherwise.
TEST(DescribeErrorTest, EngineTextsBecomeTheCataloguesWords)
{
    const QString damaged = QStringLiteral("The selected PDF is empty or damaged.");
    // Each row is an engine text, the failure read from it, the sentence shown and whether a retry
    // is offered. The first match matters where a text holds several clues: the one about "aes
    // padding" still counts as password needed, not as damage. The overBudget rows put the
    // engine's own words after a fixed lead-in, so "the page took longer than 30 seconds to
    // process" appears whole in the shown text, and a text with a reason in brackets keeps its
    // brackets.
    const struct {
        const char* engine;
        PdfFailure failure;
        const char* shown;
        bool retry;
    } cases[] = {
        {"password required", PdfFailure::passwordNeeded, "This PDF is protected with a password.", false},
        {"cannot open the password-protected document: aes padding out of range", PdfFailure::passwordNeeded,
         "This PDF is protected with a password.", false},
        {"invalid password", PdfFailure::wrongPassword, "Wrong password. Check it and enter it again.", false},
        {"no objects found", PdfFailure::damaged, "The selected PDF is empty or damaged.", false},
        {"cannot find startxref", PdfFailure::damaged, "The selected PDF is empty or damaged.", false},
        {"cannot find page tree", PdfFailure::damaged, "The selected PDF is empty or damaged.", false},
        {"not a dict (integer)", PdfFailure::damaged, "The selected PDF is empty or damaged.", false},
        {"invalid key in dict", PdfFailure::damaged, "The selected PDF is empty or damaged.", false},
        {"this PDF has no pages", PdfFailure::noPages, "This PDF has no pages", false},
        {"cannot read the source", PdfFailure::fileAccess,
         "Orvel could not read or write the file. It may have been moved or deleted.", true},
        {"out of memory", PdfFailure::other, "Something went wrong. Please try again.", true},
        {"the page took longer than 30 seconds to process", PdfFailure::overBudget,
         "The PDF engine could not finish: the page took longer than 30 seconds to process", false},
        {"the document needs more than the engine's 1024 MiB of memory", PdfFailure::overBudget,
         "The PDF engine could not finish: the document needs more than the engine's 1024 MiB of memory", false},
        {"the last page of the saved document does not draw (the page took longer than 3 seconds to process)",
         PdfFailure::overBudget,
         "The PDF engine could not finish: the last page of the saved document does not draw (the page took longer "
         "than 3 seconds to process)",
         false},
    };
    // One error object goes through all three functions, so the failure, the sentence and the
    // retry answer are checked against each other for the same text. The engine text is added to a
    // failed check to tell which row it was.
    for (const auto& c : cases) {
        const sheaf::PdfEngineError error{QString::fromUtf8(c.engine)};
        EXPECT_EQ(pdfFailureOf(error), c.failure) << c.engine;
        EXPECT_EQ(describeError(error), QString::fromUtf8(c.shown)) << c.engine;
        EXPECT_EQ(retryCanHelp(std::make_exception_ptr(error)), c.retry) << c.engine;
    }
    // An app's own message and a cancellation would end the same way again, so no retry is
    // offered. An unknown error may be passing, so it gets one.
    EXPECT_FALSE(retryCanHelp(std::make_exception_ptr(AppException(damaged))));
    EXPECT_FALSE(retryCanHelp(std::make_exception_ptr(sheaf::PdfCancelled())));
    EXPECT_TRUE(retryCanHelp(std::make_exception_ptr(std::runtime_error("network"))));
}

// An int is no std::exception, so it is caught only by a handler for everything. The null pointer
// has to be told apart before any rethrow, because std::rethrow_exception requires one that holds
// an exception.
TEST(DescribeErrorTest, ExceptionPointersOfAnyObject)
{
    EXPECT_EQ(describeError(std::make_exception_ptr(AppException(QStringLiteral("Nope")))),
              QStringLiteral("Nope"));
    EXPECT_EQ(describeError(std::make_exception_ptr(42)), QStringLiteral("Something went wrong. Please try again."));
    EXPECT_EQ(describeError(std::exception_ptr()), QStringLiteral("Something went wrong. Please try again."));
}

}  // namespace
}  // namespace orvel
