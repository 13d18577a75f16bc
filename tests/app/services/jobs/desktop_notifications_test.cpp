/*
 * Checks that a notification sent over D-Bus reaches the desktop's service with its texts intact,
 * and that false comes back when nothing can take it. A recording object plays the service on a
 * private bus, with one connection for the server and others for the clients. The last test asks
 * for the free disk space at a path.
 */
#include "services/jobs/desktop_notifications.h"

#include "support/private_session_bus.h"
#include "support/run_task.h"

#include <QDBusConnection>
#include <QDir>
#include <QObject>
#include <gtest/gtest.h>

namespace orvel {
namespace {

// The desktop's notification service on a private bus, recording what it shows.
class RecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;
    QString app;

public slots:
    // Qt matches an incoming call to this slot by its name and parameter types, so changing either
    // makes the call fail. The returned id is the number of calls so far, 1 for the first.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        app = appName;
        summaries << summary;
        bodies << body;
        return uint(summaries.size());
    }
};

using orvel::testing::PrivateBus;
using orvel::testing::runTask;

TEST_F(PrivateBus, AFinishedJobReachesTheDesktopsNotificationsAndNoServiceMeansNotShown)
{
    // Has to run before the service is registered below, while nobody on the bus owns its name.
    EXPECT_FALSE(runTask(notifyDesktop(connect(QStringLiteral("notify-before")), QStringLiteral("Merge PDFs finished"),
                                       QStringLiteral("merged.pdf"))));

    RecordingNotifications service;
    QDBusConnection server = connect(QStringLiteral("notify-server"));
    // The object is exported before the name is taken, so a client that sees the name finds
    // something to call.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The recording object lives on this thread, so its slot runs only while this thread's event
    // loop turns. A send that blocked the thread for the reply would wait in vain.
    EXPECT_TRUE(runTask(notifyDesktop(connect(QStringLiteral("notify-client")), QStringLiteral("Merge PDFs finished"),
                                      QStringLiteral("merged — 報告.pdf"))));
    ASSERT_EQ(service.summaries, QStringList{QStringLiteral("Merge PDFs finished")});
    EXPECT_EQ(service.bodies, QStringList{QStringLiteral("merged — 報告.pdf")});
    EXPECT_EQ(service.app, QStringLiteral("Orvel"));
    // Not on a bus at all.
    EXPECT_FALSE(runTask(notifyDesktop(QDBusConnection(QStringLiteral("nowhere")), QStringLiteral("x"), QString())));
}

TEST(FreeBytesAt, MeasuresTheDiskOfTheNearestExistingFolder)
{
    const std::optional<qint64> here = freeBytesAt(QDir::tempPath());
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0);
    // None of these folders is made here, so the measure has to climb to the temporary folder. The
    // two results are not compared, as free space can change between the calls.
    const std::optional<qint64> below = freeBytesAt(QDir::tempPath() + QStringLiteral("/not/made/yet"));
    ASSERT_TRUE(below.has_value());
    EXPECT_GT(*below, 0);
}

} // namespace
} // namespace orvel

#include "desktop_notifications_test.moc"
