/*
 * Checks how jobs are described for telemetry and how the job bridge behaves with no notification
 * service. The first two tests feed fixed inputs to the pure text helpers, while the telemetry
 * test drives one job through start, failure and cancel and reads back what the analytics and
 * crash objects recorded. Those records accumulate across calls, so the order of the steps
 * matters. The bridge test runs its asynchronous calls to completion through runTask.
 */
#include "services/jobs/job_telemetry.h"

#include "core/app_exception.h"
#include "services/platform/crash_reporter.h"

#include "support/run_task.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

TEST(JobTelemetry, SizeBuckets)
{
    // Edges are binary megabytes: 10485760 is 10 * 1024 * 1024 and already falls in "10-50MB",
    // whereas 209715200, exactly 200 * 1024 * 1024, still belongs to "50-200MB" and one byte more
    // leaves it.
    EXPECT_EQ(jobSizeBucket(0), "<1MB");
    EXPECT_EQ(jobSizeBucket(5000000), "1-10MB");
    EXPECT_EQ(jobSizeBucket(10485760), "10-50MB");
    EXPECT_EQ(jobSizeBucket(209715200), "50-200MB");
    EXPECT_EQ(jobSizeBucket(209715201), ">200MB");
    Job job;
    job.inputCount = 2;
    job.inputBytes = 5000000;
    EXPECT_EQ(describeJob(job), "tool=unknown files=2 size=1-10MB");
}

TEST(JobTelemetry, ScrubsPathsAndFileNames)
{
    // Paths may contain spaces, so a match has to run on to the extension yet leave following
    // words such as "now" intact.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"Cannot open C:\\Users\\ann\\Documents\\Orvel\\PDFs\\tax report.pdf now",
         "Cannot open <path> now"},
        {"Cannot open C:/Users/Ann Lee/My Docs/final draft v2.docx", "Cannot open <path>"},
        {"read /home/bob/Scans/receipt 2024.JPEG failed", "read <path> failed"},
        {"bad file PHOTO.JPEG here", "bad file <file> here"},
        {"archive.tar.gz broken", "<file> broken"},
        {"open failed: file:///tmp/x y.pdf", "open failed: <path>"},
        {"\\\\server\\share\\folder\\a.xlsx missing", "<path> missing"},
        {"page 3 of 7 could not be drawn", "page 3 of 7 could not be drawn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scrubFileNames(c.in), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(scrubFileNames(QString(800, 'a')).size(), 500);
    const QString user = QDir::home().dirName();
    // A very short name could occur inside "owner" or "denied" and fail the check even after
    // scrubbing.
    if (user.size() >= 3 && user != "root") {
        EXPECT_FALSE(scrubFileNames("owner " + user + " denied").contains(user));
    }
}

TEST(JobTelemetry, ExpectedFailuresLeaveOnlyABreadcrumb)
{
    FirebaseService analytics;
    CrashReporter crashes;
    JobTelemetry telemetry(&analytics, &crashes);
    Job job;
    job.toolId = ToolId::compressPdf;
    telemetry.started(job, 1);
    EXPECT_EQ(analytics.breadcrumbs().last(), "job start: tool=compressPdf files=0 size=<1MB running=1");
    EXPECT_EQ(analytics.keys().value("tool_id").toString(), "compressPdf");

    // An AppException built from message text counts as expected and adds no crash report; the one
    // built from the renderPage code below does.
    telemetry.failed(job, std::make_exception_ptr(AppException(QStringLiteral("Wrong password"))), {}, 0);
    EXPECT_TRUE(analytics.breadcrumbs().last().endsWith("expected running=0"));
    EXPECT_TRUE(crashes.reports().isEmpty());

    telemetry.failed(job, std::make_exception_ptr(AppException(AppErrorCode::renderPage)), "stack", 2);
    // ASSERT stops the test here, before indexing a missing report.
    ASSERT_EQ(crashes.reports().size(), 1);
    EXPECT_EQ(crashes.reports()[0].error, "JobFailure(orvel::AppException): renderPage");
    EXPECT_EQ(crashes.reports()[0].stack, "stack");

    telemetry.failed(job, std::make_exception_ptr(std::runtime_error("cannot read /home/u/Docs/My File.pdf")), {}, 0);
    ASSERT_EQ(crashes.reports().size(), 2);
    EXPECT_EQ(crashes.reports()[1].error, "JobFailure(std::runtime_error): cannot read <path>");
    EXPECT_TRUE(analytics.breadcrumbs().last().contains("std::runtime_error"));
    telemetry.cancelled(job, 0);
    EXPECT_TRUE(analytics.breadcrumbs().last().startsWith("job cancelled: "));
}

TEST(JobBridge, WithoutANotificationServiceAFinishedJobIsNotShownAndTheDiskIsMeasured)
{
    JobBridge bridge;
    // No connection is registered under this name, so the bus object is disconnected; start still
    // succeeds, but notifyDone yields false.
    bridge.setNotificationBus(QDBusConnection(QStringLiteral("no-bus")));
    EXPECT_TRUE(orvel::testing::runTask(bridge.start("t", "x")));
    EXPECT_FALSE(orvel::testing::runTask(bridge.notifyDone(1, true, "t", "x")));
    bridge.spaceFolder = [] { return QDir::tempPath(); };
    const std::optional<qint64> free = orvel::testing::runTask(bridge.freeBytes());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
    EXPECT_FALSE(orvel::testing::runTask(bridge.launchedFromNotification()));
}

} // namespace
