/*
 * Checks that crash and error reports leave the machine scrubbed, within limits and only with
 * consent. A local HTTPS server stands in for the backend and keeps the requests it gets, so the
 * tests can count and inspect what was sent. Handled errors are reported and uploaded in the same
 * run. Real crashes take two steps: a child process dies and leaves a file, and a new reporter
 * later reads, sends and removes it.
 */
#include "services/platform/crash_reporter.h"

#include "support/account/test_https_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

using orvel::CrashReporter;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::TestHttpsServer;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

HttpAnswer crashAnswer(int status, QByteArray body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

// The flag is passed by value, so it lives in the coroutine's own frame and does not depend on the
// lambda that made the call.
QCoro::Task<bool> consentAnswer(bool allowed)
{
    co_return allowed;
}

class CrashReporterTest : public orvel::testing::TempDirTest {
public:
    using TempDirTest::path;

    // Done once before the first test, since uploads to the local server fail unless its
    // certificate is trusted.
    static void SetUpTestSuite() { TestHttpsServer::trustTestCertificate(); }

    // An empty base means the local test server, and without a recorder the reporter gets an empty
    // callback, as if the platform collected nothing. The consent flag is shared, so a test can
    // change the answer after the reporter is built.
    std::unique_ptr<CrashReporter> reporter(QString base = {}, std::function<bool()> recorded = {})
    {
        if (base.isEmpty()) {
            base = server.baseUrl();
        }
        auto consent = allowed;
        CrashReporter::RecordError record;
        if (recorded) {
            record = [recorded](const QString&, const QString&, const QString&, bool) { return recorded(); };
        }
        return std::make_unique<CrashReporter>(base, record, [consent] { return consentAnswer(*consent); });
    }

    // Uploads go on after report() returns, so a test waits here before it looks at the received
    // requests; this also gives an unwanted request time to arrive.
    void settle(const CrashReporter& crashes)
    {
        ASSERT_TRUE(waitUntil([&] { return crashes.uploadsRunning() == 0; }, 15000));
    }

    std::shared_ptr<bool> allowed = std::make_shared<bool>(true);
    // Declared before the server, so it is destroyed after it; the server's handler appends to
    // this list.
    QList<HttpRequest> received;
    TestHttpsServer server{[this](const HttpRequest& request) {
        received.append(request);
        return crashAnswer(200, QByteArrayLiteral("{}"));
    }};
};

TEST(CrashReportScrubTest, PathsFileNamesAndAddressesGoWholeSpacesIncluded)
{
    // A path with spaces is taken whole up to its file extension, so "now" after "2025.pdf"
    // survives. In stack frames the object's path goes while the symbol, offset and address stay,
    // as they are needed to find the fault.
    const struct {
        const char* text;
        const char* scrubbed;
    } cases[] = {
        {"cannot open /srv/Jo Smith/Tax Docs/tax return 2025.pdf now", "cannot open <path> now"},
        {"C:\\Users\\Jo Smith\\My Documents\\report final.docx is locked", "<path> is locked"},
        {"sent to jo.smith@example.co.uk twice", "sent to <email> twice"},
        {"at file:///srv/a%20b/c.pdf", "at <path>"},
        {"reading budget.xlsx failed", "reading <file> failed"},
        {"#3 /usr/lib/orvel/libapp.so(_ZN5orvel1fEv+0x1c) [0x7f00]", "#3 <path>(_ZN5orvel1fEv+0x1c) [0x7f00]"},
        // Frames as the crash handler writes them, for a program started by a relative path.
        {"./orvel(+0x9b4d0)[0x55a36b8aa4d0]", "<path>(+0x9b4d0)[0x55a36b8aa4d0]"},
        {"Jo Smith/orvel 4.9/orvel(main+0x85)[0x7f00]\n/lib/libc.so.6(abort+0xd3)[0x7f01]\n",
         "<path>(main+0x85)[0x7f00]\n<path>(abort+0xd3)[0x7f01]\n"},
        {"#0 build/host/orvel(+0x1c) [0x7f00]", "#0 <path>(+0x1c) [0x7f00]"},
        // Only a frame's object goes whole: a word pair in a message stays.
        {"read/write (twice) failed", "read/write (twice) failed"},
        {"orvel::PdfError: page 3 is damaged", "orvel::PdfError: page 3 is damaged"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CrashReporter::scrub(QString::fromUtf8(c.text)), QString::fromUtf8(c.scrubbed)) << c.text;
    }
}

TEST_F(CrashReporterTest, EachDistinctErrorGoesOnceScrubbedWithinThePerRunLimits)
{
    auto crashes = reporter();
    // The first line has 31 characters and the filler 400, so the text added to the second
    // report's stack begins well after the 300 that are compared.
    const QString stack = QStringLiteral("#0 /srv/build/libapp.so(+0x10)\n") + QString(400, QLatin1Char('s'));
    crashes->report(QStringLiteral("std::runtime_error"), QStringLiteral("cannot read /srv/Jo Smith/a b.pdf"), stack);
    // The same error from the same place, its stack differing only after 300 characters.
    crashes->report(QStringLiteral("std::runtime_error"), QStringLiteral("cannot read /srv/Jo Smith/a b.pdf"),
                    stack + QStringLiteral("more"));
    crashes->report(QStringLiteral("std::runtime_error"), QString(5000, QLatin1Char('e')), QString());
    crashes->report(QStringLiteral("std::logic_error"), QStringLiteral("third"), QString());
    // The two different runtime errors and "third" have used up the three places for ordinary
    // errors.
    crashes->report(QStringLiteral("std::logic_error"), QStringLiteral("fourth, not sent"), QString());
    // Fatal errors have two places of their own, which is why these still go out after the
    // ordinary ones are used up; 3 + 2 gives the five requests expected below.
    crashes->report(QStringLiteral("std::logic_error"), QStringLiteral("fatal one"), QString(), true);
    crashes->report(QStringLiteral("std::logic_error"), QStringLiteral("fatal two"), QString(), true);
    crashes->report(QStringLiteral("std::logic_error"), QStringLiteral("fatal three, not sent"), QString(), true);
    settle(*crashes);
    ASSERT_EQ(received.size(), 5);
    QStringList errors;
    for (const HttpRequest& request : received) {
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path, QStringLiteral("/crashes"));
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
        // Reports carry no sign-in.
        EXPECT_TRUE(request.header("authorization").isEmpty());
        const QJsonObject body = request.json();
        EXPECT_EQ(body.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
        EXPECT_EQ(body.value(QStringLiteral("appVersion")).toString(), QStringLiteral("4.9.1"));
        const QString error = body.value(QStringLiteral("error")).toString();
        errors << error;
        // The field is present in reports of errors that were not fatal and left out of fatal
        // ones. The test's messages say "fatal" exactly when the error is, so one must be there
        // when the other is not.
        EXPECT_EQ(body.contains(QStringLiteral("fatal")), !error.contains(QStringLiteral("fatal")));
    }
    // Uploads may arrive in any order; sorting puts the logic errors first and the message of
    // repeated letters last.
    errors.sort();
    EXPECT_EQ(errors.at(0), QStringLiteral("std::logic_error: fatal one"));
    EXPECT_EQ(errors.at(1), QStringLiteral("std::logic_error: fatal two"));
    EXPECT_EQ(errors.at(2), QStringLiteral("std::logic_error: third"));
    EXPECT_EQ(errors.at(3), QStringLiteral("std::runtime_error: cannot read <path>"));
    // Cut to 2,000 characters with its type in front.
    EXPECT_EQ(errors.at(4).size(), CrashReporter::errorChars);
    // The whole body is searched, so the stack is covered as well as the error text.
    for (const HttpRequest& request : received) {
        const QString sent = QString::fromUtf8(request.body);
        EXPECT_FALSE(sent.contains(QStringLiteral("Jo Smith"))) << request.body.constData();
        EXPECT_FALSE(sent.contains(QStringLiteral("/srv"))) << request.body.constData();
    }
}

TEST_F(CrashReporterTest, WithoutConsentNothingLeavesAndTheReportsStillUseUpTheirPlaces)
{
    *allowed = false;
    auto crashes = reporter();
    // Three withheld reports fill the three ordinary places, so the fourth below is not sent even
    // though consent has been given by then.
    for (const char* error : {"one", "two", "three"}) {
        crashes->report(QStringLiteral("E"), QString::fromLatin1(error), QString());
    }
    settle(*crashes);
    EXPECT_EQ(received.size(), 0);
    *allowed = true;
    crashes->report(QStringLiteral("E"), QStringLiteral("four"), QString());
    settle(*crashes);
    EXPECT_EQ(received.size(), 0);
    // The reporter's own list keeps all four, sent or not.
    EXPECT_EQ(crashes->reports().size(), 4);

    // A report the platform's collection took, and a backend that is not https, send nothing either.
    auto taken = reporter({}, [] { return true; });
    taken->report(QStringLiteral("E"), QStringLiteral("taken"), QString());
    auto plain = reporter(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    plain->report(QStringLiteral("E"), QStringLiteral("plain"), QString());
    settle(*taken);
    settle(*plain);
    EXPECT_EQ(received.size(), 0);
}

// A child process crashes (the test runs again in it up to the crash), and
// a reporter of the next start sends what it left.
void crashAChildAndReport(CrashReporterTest& test, int signal, const QString& expectedError)
{
    // In this style the child starts the program afresh and runs the test from its beginning,
    // rather than going on from a fork of a process that may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has a temporary folder of its own: it writes where the parent's environment says.
    if (!qEnvironmentVariableIsSet("ORVEL_TEST_CRASH_FILE")) {
        qputenv("ORVEL_TEST_CRASH_FILE", QFile::encodeName(test.path(QStringLiteral("private/crash_report"))));
    }
    const QString file = qEnvironmentVariable("ORVEL_TEST_CRASH_FILE");
    EXPECT_EXIT(
        {
            CrashReporter::installCrashHandler(file);
            if (signal == SIGABRT) {
                // Terminating inside the catch block keeps the exception current, so the handler
                // can still read its message. Other signals are raised directly.
                try {
                    throw std::runtime_error("cannot save /srv/Jo Smith/Tax Docs/tax return.pdf for jo@example.com");
                } catch (...) {
                    std::terminate();
                }
            }
            std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    // Cleared so that the next crash test in this process names a file in its own folder.
    qunsetenv("ORVEL_TEST_CRASH_FILE");
    ASSERT_TRUE(QFile::exists(file));

    *test.allowed = false;
    // Without consent the call returns false and keeps the file, so the crash can still be
    // reported on a later start.
    auto withheld = test.reporter();
    EXPECT_FALSE(runTask(withheld->sendPendingCrash(file)));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(test.received.size(), 0);

    *test.allowed = true;
    auto crashes = test.reporter();
    // Once sent, the file is removed; the second call finds nothing and returns false, and the
    // server has seen one request in all.
    EXPECT_TRUE(runTask(crashes->sendPendingCrash(file)));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(runTask(crashes->sendPendingCrash(file)));
    ASSERT_EQ(test.received.size(), 1);
    const QJsonObject body = test.received.first().json();
    EXPECT_EQ(test.received.first().path, QStringLiteral("/crashes"));
    EXPECT_EQ(body.value(QStringLiteral("error")).toString(), expectedError);
    // As with reported errors, a missing field marks the crash as fatal.
    EXPECT_FALSE(body.contains(QStringLiteral("fatal")));
    const QString stack = body.value(QStringLiteral("stack")).toString();
    EXPECT_FALSE(stack.isEmpty());
    // The name of the folder the test program runs from must not show in the frames.
    EXPECT_FALSE(stack.contains(QDir(QCoreApplication::applicationDirPath()).dirName())) << stack.toStdString();
    EXPECT_FALSE(QString::fromUtf8(test.received.first().body).contains(QStringLiteral("Jo Smith")));
}

TEST_F(CrashReporterTest, AnUncaughtExceptionIsReportedScrubbedOnTheNextStartOnlyOnceConsentIsGiven)
{
    // The signal's number and name come first, then the exception's message with the path and the
    // mail address replaced.
    crashAChildAndReport(*this, SIGABRT,
                         QStringLiteral("Orvel ended on signal 6 (SIGABRT): uncaught exception: cannot save <path> for <email>"));
}

TEST_F(CrashReporterTest, ASegmentationFaultIsReportedOnTheNextStart)
{
    crashAChildAndReport(*this, SIGSEGV, QStringLiteral("Orvel ended on signal 11 (SIGSEGV)"));
}

TEST_F(CrashReporterTest, ALinkPlantedAtTheCrashFileIsReplacedNotWrittenThrough)
{
    const QString victim = path(QStringLiteral("victim.txt"));
    QFile keep(victim);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep me");
    keep.close();
    // The folder has to exist before the link can be made in it. The link sits at the very path
    // that the helper gives the child for its report.
    QDir().mkpath(path(QStringLiteral("private")));
    // The child that crashes runs this test again in a folder of its own, where the link is harmless.
    QFile::link(victim, path(QStringLiteral("private/crash_report")));
    crashAChildAndReport(*this, SIGSEGV, QStringLiteral("Orvel ended on signal 11 (SIGSEGV)"));
    // The helper has already read a proper report from that path, so the link gave way to a file
    // of its own and the link's target must still hold its old text.
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), "keep me");
}

TEST(CrashFileTest, OnlyAFileOfTheHandlersShapeIsRead)
{
    // The first text lacks the opening line, and the second has a signal that is not a number;
    // both are refused whole.
    EXPECT_FALSE(CrashReporter::readCrashFile(QByteArrayLiteral("anything")).has_value());
    EXPECT_FALSE(CrashReporter::readCrashFile(QByteArrayLiteral("orvel-crash 1\nsignal x\n")).has_value());
    // An empty message is allowed and adds nothing after the signal's name. Everything after the
    // "stack" line is returned as the second part, its line break included.
    const auto read = CrashReporter::readCrashFile(QByteArrayLiteral("orvel-crash 1\nsignal 7 SIGBUS\nmessage \nstack\n#0 f\n"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first, QStringLiteral("Orvel ended on signal 7 (SIGBUS)"));
    EXPECT_EQ(read->second, QStringLiteral("#0 f\n"));
}

} // namespace
