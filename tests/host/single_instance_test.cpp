/*
 * Covers the way files named on a command line reach a window that is already running.
 * incomingFilesFrom turns arguments into absolute paths, handOver sends them over a local socket,
 * and the listening SingleInstance emits them as received; QtIncomingFiles then keeps deliveries
 * until a receiver is set. Tests that involve another user fork a child that gives up root, so
 * they skip without root, and pipes or the child's exit code carry back what it saw. Pipes must
 * exist before the fork, and the parent waits for the ready byte before it connects. Two tests
 * start the built program itself, with a runtime folder and home of their own.
 */
#include "plugins/qt_incoming_files.h"
#include "single_instance.h"

#include "support/offline_addresses.h"
#include "support/run_task.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvel::host;
using orvel::testing::waitUntil;

namespace {

// Used both as user id and as group id: setgid, setuid and the chown further down take the same
// number.
constexpr uid_t nobody = 65534;

// Runs body in a child process as the user nobody, playing another user of
// the machine; the child's exit code is body's answer (99: it could not
// become nobody). The child makes plain system calls only.
pid_t asNobody(const std::function<int()>& body)
{
    // The child gets a copy of the parent's memory and descriptors. That is why body may hold
    // references to the caller's locals and may use pipes opened before this call.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first. After setuid the process is no longer root, and setgid
        // would then be refused.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    // Only the parent gets here, since the child leaves through _exit and so runs no destructors
    // or exit handlers of the test program. A failed fork returns -1, which callers catch by
    // asserting a value above 0.
    return child;
}

// Blocks until the child ends and reaps it, so it works once per child. A child killed by a
// signal, or a failed wait, gives -1, which no exit code can equal.
int exitCodeOf(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Listens at path as the user nobody and answers "taken" to whatever comes,
// as a squatter would; the bytes it received are written to report. The
// parent may connect once ready says so.
pid_t squatAsNobody(const QByteArray& path, int ready, int report)
{
    return asNobody([path, ready, report] {
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed above, so the
        // path stays terminated even when it is cut.
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
        // The ready byte goes out last, after bind and listen have succeeded, so a parent that has
        // read it can connect without racing the child. Exit code 3 tells a setup failure from the
        // report failure, 4.
        if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listening, 4) != 0 || ::write(ready, "r", 1) != 1) {
            return 3;
        }
        pollfd waiting{listening, POLLIN, 0};
        // Waits at most 30 seconds for a visitor, so the child ends even when nobody connects.
        const int connection = ::poll(&waiting, 1, 30000) > 0 ? ::accept(listening, nullptr, nullptr) : -1;
        ssize_t total = 0;
        char buffer[4096];
        // With no visitor the descriptor is -1, which poll ignores: the loop below times out after
        // ten seconds without running and the child reports 0 bytes.
        pollfd incoming{connection, POLLIN, 0};
        // Runs until the peer closes, a read fails or ten seconds pass in silence. A closed
        // connection also wakes poll, and the read then returns 0 and ends the loop.
        while (::poll(&incoming, 1, 10000) > 0) {
            const ssize_t got = ::read(connection, buffer, sizeof(buffer));
            if (got <= 0) {
                break;
            }
            total += got;
            (void)!::write(connection, "1", 1);
        }
        // Sends the count as raw bytes of ssize_t; the parent reads the same type from the other
        // end of the pipe.
        return ::write(report, &total, sizeof(total)) == ssize_t(sizeof(total)) ? 0 : 4;
    });
}

// A start's message as handOver frames it.
QByteArray framedMessage(const QStringList& files)
{
    QByteArray message;
    {
        // The inner scope ends this stream before message is measured for the length prefix.
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(1) << files;
    }
    QByteArray framed;
    // The prefix is a big-endian 32-bit count that leaves itself out. For the single path
    // /tmp/planted.pdf the message is 4 bytes for the number 1, 4 for the list size, 4 for the
    // string's byte length and 32 for its 16 UTF-16 units: 44 in all, so 48 bytes are sent.
    QDataStream(&framed, QIODevice::WriteOnly) << quint32(message.size());
    return framed + message;
}

} // namespace

// Relative names are resolved against the given folder and cleaned, so "./d/../e.txt" becomes
// /work/here/e.txt. Arguments with a leading dash are dropped until "--", after which "-odd.pdf"
// counts as a file. A file address is percent-decoded to its path, while an https address and an
// empty argument yield nothing.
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
    // Nothing listens at the name yet, so the hand-over has to report failure; a caller can tell
    // from this that it is the first.
    EXPECT_FALSE(nobody.handOver({QStringLiteral("/tmp/a.pdf")}, 200));

    // A socket file left behind by a program that died is taken over.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    // The spy is in place before the second start exists, so its signal cannot be missed.
    QSignalSpy received(&first, &SingleInstance::received);

    // The later start blocks while it waits for the answer, so it runs in a thread of its own here.
    const QStringList files{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/Überblick — 報告.docx")};
    bool taken = false;
    std::thread later([&] {
        SingleInstance second(name);
        taken = second.handOver(files);
    });
    // Waits before joining: first belongs to this thread and has to handle the connection here
    // while the other thread blocks in handOver. The flag taken is read after the join, so the two
    // threads do not touch it at once.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 5000));
    later.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(received.first().first().toStringList(), files);

    // An oversized message is cut off and delivers nothing.
    QLocalSocket rogue;
    rogue.connectToServer(name);
    ASSERT_TRUE(rogue.waitForConnected(2000));
    QByteArray header;
    // The header announces one byte more than the limit while only 64 bytes follow. The cut-off
    // must therefore come from the announced length, not from the amount that arrived.
    QDataStream(&header, QIODevice::WriteOnly) << quint32(SingleInstance::maxMessageBytes + 1);
    rogue.write(header + QByteArray(64, 'x'));
    rogue.flush();
    EXPECT_TRUE(waitUntil([&] { return rogue.state() == QLocalSocket::UnconnectedState; }, 5000));
    // Still the one delivery from the hand-over above.
    EXPECT_EQ(received.size(), 1);
}

// Without a runtime folder the socket lives in <temporary folder>/orvel-<uid>;
// what stands there decides whether that folder is used.
TEST(SingleInstance, WithoutARuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn)
{
    QTemporaryDir temp;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tempBefore = qgetenv("TMPDIR");
    // The guard puts both variables back on every way out, including the early return of a failed
    // ASSERT, so later tests in this process do not see the temporary folder.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        qputenv("TMPDIR", tempBefore);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString folder = QDir(temp.path()).filePath(QStringLiteral("orvel-%1").arg(::geteuid()));
    const QByteArray folderName = QFile::encodeName(folder);
    const QString linked = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(::mkdir(QFile::encodeName(linked).constData(), 0755), 0);

    // Each plant puts something at the folder's path and reports whether that worked; used says
    // whether defaultServerName should settle there. The wide-open case calls chmod after mkdir
    // because the umask may take bits away from the mode given to mkdir.
    const struct {
        const char* what;
        std::function<bool()> plant;
        bool used;
        bool needsRoot;
    } cases[] = {
        {"missing", [] { return true; }, true, false},
        {"ours, wide open",
         [&] { return ::mkdir(folderName.constData(), 0777) == 0 && ::chmod(folderName.constData(), 0777) == 0; },
         true, false},
        {"a link to a folder", [&] { return QFile::link(linked, folder); }, false, false},
        {"a file", [&] { return QFile(folder).open(QIODevice::WriteOnly); }, false, false},
        {"another user's",
         [&] {
             // The mode is already 0700 here, so the owner is the one thing left that can rule the
             // folder out.
             return ::mkdir(folderName.constData(), 0700) == 0 &&
                    ::chown(folderName.constData(), nobody, nobody) == 0;
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can hand a folder to another user
        }
        ::rmdir(folderName.constData());
        ::unlink(folderName.constData());
        // The path is free by now: rmdir removes an empty folder, unlink a file or link, and
        // whichever does not fit fails without effect.
        ASSERT_TRUE(c.plant());
        const QString name = SingleInstance::defaultServerName();
        struct stat info {};
        // lstat looks at the entry itself and does not follow a link. In the "missing" case its
        // success also shows that defaultServerName created the folder.
        ASSERT_EQ(::lstat(folderName.constData(), &info), 0);
        if (c.used) {
            EXPECT_EQ(name, QDir(folder).filePath(QStringLiteral("orvel.socket")));
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // The mask takes in the setuid, setgid and sticky bits too, so the mode must be
            // exactly 0700. The folder planted with 0777 passes only if it was narrowed.
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());
        } else {
            EXPECT_EQ(name, QString());
            // A refused folder must also end in a SingleInstance that does not listen, rather than
            // one that listens somewhere else.
            EXPECT_FALSE(SingleInstance(name).listen());
        }
    }
    // A chmod through the planted link would reach this folder and turn its 0755 into 0700.
    struct stat target {};
    ASSERT_EQ(::stat(QFile::encodeName(linked).constData(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0755u); // the link's target is left alone
}

// A socket held by another user (here: nobody) gets no paths, and the start
// is not taken for handed over.
TEST(SingleInstance, AStartHandsNothingToASocketOfAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user needs root";
    }
    QTemporaryDir dir;
    // QTemporaryDir creates its folder for the owner alone; nobody needs write access to bind a
    // socket in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString name = dir.filePath(QStringLiteral("orvel.socket"));
    int ready[2];
    int report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t squatter = squatAsNobody(QFile::encodeName(name), ready[1], report[1]);
    ASSERT_GT(squatter, 0);
    char signal = 0;
    // Blocks until the child listens, so the hand-over below meets a live socket and not a missing
    // one.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    SingleInstance start(name);
    EXPECT_FALSE(start.handOver({QStringLiteral("/home/victim/Documents/Orvel/PDFs/contract.pdf")}, 5000));

    // Starts at -1 so that a failed read cannot pass for a report of 0 bytes. The read blocks
    // until the child has seen the connection close or go silent.
    ssize_t received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof(received)), ssize_t(sizeof(received)));
    EXPECT_EQ(received, 0);
    EXPECT_EQ(exitCodeOf(squatter), 0);
    for (const int end : {ready[0], ready[1], report[0], report[1]}) {
        ::close(end);
    }
}

// A connection of another user is dropped unread, even where the socket's
// mode lets that user in; the same message from this user is taken.
TEST(SingleInstance, TheRunningWindowTakesNothingFromAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user needs root";
    }
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("orvel.socket"));
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::received);
    // The modes are opened after listen(), since the socket file does not exist before. Nobody can
    // now enter the folder and connect, so a refusal has to come from a look at who is connecting,
    // not from file permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0777), 0);
    const QByteArray message = framedMessage({QStringLiteral("/tmp/planted.pdf")});
    const QByteArray path = QFile::encodeName(name);

    // The child's exit code: 1 when the window answered "taken".
    const pid_t other = asNobody([&message, &path] {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
        // A failed connect exits with 3 and fails the test. Otherwise a child that never reached
        // the window would look like one that was turned away.
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return 3;
        }
        // A window that drops the connection may do so before this is sent.
        (void)::send(connection, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        // A dropped connection wakes poll as well; the read then gets no byte and the answer is 0.
        // Ten seconds of silence give 0 too.
        pollfd answer{connection, POLLIN, 0};
        char taken = 0;
        return ::poll(&answer, 1, 10000) > 0 && ::read(connection, &taken, 1) == 1 && taken == '1' ? 1 : 0;
    });
    ASSERT_GT(other, 0);
    int status = 0;
    bool ended = false;
    // Polls with WNOHANG because this thread has to go on serving first's socket while the child
    // waits. The flag ended keeps a reaped child from being waited for again, which would fail.
    // The 20 seconds leave room for the child's own ten.
    ASSERT_TRUE(waitUntil([&] { return ended || (ended = ::waitpid(other, &status, WNOHANG) == other); }, 20000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received.size(), 0);

    // The control run: the same bytes are accepted from this user, which shows that the message is
    // well formed and that the sender made the difference above.
    QLocalSocket same;
    same.connectToServer(name);
    ASSERT_TRUE(same.waitForConnected(2000));
    same.write(message);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{QStringLiteral("/tmp/planted.pdf")});
}

// Three deliveries come before the receiver, but the empty one is not passed on, so two arrive, in
// order and not merged. With a receiver set, a delivery reaches it before deliver returns; no
// event loop runs in this test.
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
    // A runtime folder and home of its own keep the test away from a window the user may have
    // open, and the offscreen platform needs no display.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVEL_API_URL"), orvel::testing::closedBackendUrl());
    orvel::testing::askNoNameServer(env);
    const QString program = QStringLiteral(ORVEL_BUILD_DIR "/orvel");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("orvel.socket"));
    // Also stops when the program ends early, so a crash is reported at once with its error output
    // instead of after 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket) || first.state() != QProcess::Running; }, 30000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {QStringLiteral("a.pdf")});
    // Blocking here is fine, because the first window is a process of its own and answers without
    // this thread.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    // Asks the program to end, and kills it when it has not done so within ten seconds.
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

// A start of the program that finds another user's socket opens its own
// window and takes the name over; the squatter gets no path.
TEST(SingleInstance, AProgramThatFindsAnotherUsersSocketOpensItsOwnWindow)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user needs root";
    }
    QTemporaryDir runtime;
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
    const QByteArray socket = QFile::encodeName(QDir(runtime.path()).filePath(QStringLiteral("orvel.socket")));
    int ready[2];
    int report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t squatter = squatAsNobody(socket, ready[1], report[1]);
    ASSERT_GT(squatter, 0);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVEL_BUILD_DIR "/orvel"), {QStringLiteral("a.pdf")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Its own window listens once it is up: the socket is then this user's.
    const auto ownSocket = [&] {
        // The owner of the entry tells whose socket stands there: nobody's at first, this user's
        // once the program has replaced it.
        struct stat info {};
        return ::lstat(socket.constData(), &info) == 0 && info.st_uid == ::geteuid();
    };
    ASSERT_TRUE(waitUntil([&] { return ownSocket() || program.state() != QProcess::Running; }, 30000));
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(ownSocket());

    ssize_t received = -1;
    // The squatter reports after its visitor has gone, so this count covers whatever the program
    // sent before it gave up on that socket.
    EXPECT_EQ(::read(report[0], &received, sizeof(received)), ssize_t(sizeof(received)));
    EXPECT_EQ(received, 0);
    EXPECT_EQ(exitCodeOf(squatter), 0);
    for (const int end : {ready[0], ready[1], report[0], report[1]}) {
        ::close(end);
    }
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}
