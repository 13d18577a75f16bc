#include "plugins/qt_incoming_files.h"
#include "single_instance.h"

#include "support/run_task.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace orvel::host;
using orvel::testing::waitUntil;

TEST(IncomingFilesFrom, TakesFilesAndAddressesAsAbsolutePaths)
{
    const struct {
        QStringList arguments;
        QStringList files;
    } cases[] = {
        {{}, {}},
        {{QStringLiteral("a.pdf")}, {QStringLiteral("/work/here/a.pdf")}},
        {{QStringLiteral("../b c.docx"), QStringLiteral("/tmp/x.png")},
         {QStringLiteral("/work/b c.docx"), QStringLiteral("/tmp/x.png")}},
        {{QStringLiteral("--verbose"), QStringLiteral("-"), QStringLiteral("a.pdf")}, {QStringLiteral("/work/here/a.pdf")}},
        {{QStringLiteral("--"), QStringLiteral("-odd.pdf")}, {QStringLiteral("/work/here/-odd.pdf")}},
        {{QStringLiteral("file:///tmp/R%C3%A9sum%C3%A9.pdf"), QStringLiteral("https://example.com/x.pdf")},
         {QStringLiteral("/tmp/Résumé.pdf")}},
        {{QString(), QStringLiteral("./d/../e.txt")}, {QStringLiteral("/work/here/e.txt")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(incomingFilesFrom(c.arguments, QStringLiteral("/work/here")), c.files) << c.arguments.join(u' ').toStdString();
    }
}

TEST(SingleInstance, ALaterStartHandsItsFilesToTheFirstAndASilentSocketIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("orvel.socket"));
    SingleInstance nobody(name);
    EXPECT_FALSE(nobody.handOver({QStringLiteral("/tmp/a.pdf")}, 200));

    // A socket file left behind by a program that died is taken over.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::received);

    // The later start blocks while it waits for the answer, so it runs in a thread of its own here.
    const QStringList files{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/Überblick — 報告.docx")};
    bool taken = false;
    std::thread later([&] {
        SingleInstance second(name);
        taken = second.handOver(files);
    });
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 5000));
    later.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(received.first().first().toStringList(), files);

    // An oversized message is cut off and delivers nothing.
    QLocalSocket rogue;
    rogue.connectToServer(name);
    ASSERT_TRUE(rogue.waitForConnected(2000));
    QByteArray header;
    QDataStream(&header, QIODevice::WriteOnly) << quint32(SingleInstance::maxMessageBytes + 1);
    rogue.write(header + QByteArray(64, 'x'));
    rogue.flush();
    EXPECT_TRUE(waitUntil([&] { return rogue.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(received.size(), 1);
}

TEST(QtIncomingFiles, KeepsWhatArrivesBeforeTheReceiver)
{
    QtIncomingFiles incoming;
    incoming.deliver({QStringLiteral("/tmp/a.pdf")});
    incoming.deliver({});
    incoming.deliver({QStringLiteral("/tmp/b.pdf"), QStringLiteral("/tmp/c.pdf")});
    QList<QStringList> got;
    incoming.setReceiver([&got](QStringList files) { got.append(files); });
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1].size(), 2);
    incoming.deliver({QStringLiteral("/tmp/d.pdf")});
    EXPECT_EQ(got.size(), 3);
}

TEST(SingleInstance, ASecondProgramHandsOverAndEnds)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = QStringLiteral(ORVEL_BUILD_DIR "/orvel");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("orvel.socket"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket) || first.state() != QProcess::Running; }, 30000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {QStringLiteral("a.pdf")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}
