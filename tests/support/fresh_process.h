#pragma once
// For what only a process of its own shows (the libraries it has loaded, a
// setting read once per process): the running test starts its own binary
// again, filtered to itself, with ORVEL_TEST_FRESH_PROCESS and the given
// variables set, and passes when it passes there.
//
//   if (!inFreshProcess()) {
//       expectPassesInFreshProcess();
//       return;
//   }
//   ... the checks, run in the new process only
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include <utility>

namespace orvel::testing {

inline bool inFreshProcess()
{
    return qEnvironmentVariableIsSet("ORVEL_TEST_FRESH_PROCESS");
}

inline void expectPassesInFreshProcess(const QList<std::pair<QString, QString>>& variables = {})
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVEL_TEST_FRESH_PROCESS"), QStringLiteral("1"));
    for (const auto& [name, value] : variables) {
        environment.insert(name, value);
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    ASSERT_TRUE(child.waitForFinished(300'000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matched nothing passes too.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace orvel::testing
