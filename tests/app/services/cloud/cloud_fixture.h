#pragma once
// What the cloud tests share: a port for the sign-in redirect, files of
// known bytes in a temporary folder, a token store of the test's own in the
// private keyring (emptied afterwards), the test browser, and the runner of
// exceptions that a task throws.
#include "services/cloud/cloud_auth_exception.h"
#include "services/cloud/cloud_request_exception.h"
#include "services/cloud/cloud_token_store.h"
#include "support/account/private_keyring.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "test_browser.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

// A port of 127.0.0.1 that was free a moment ago. It is taken below the
// system's range of ephemeral ports: a port from that range, closed again
// before the sign-in listens on it, could meanwhile become the source port
// of any connection the tests running beside this one open. The start
// depends on the process, so test processes running at once try
// different ports.
inline quint16 freeLoopbackPort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        low = range.readAll().simplified().split(' ').value(0).toInt();
    }
    const int first = 10000;
    const int span = low - first;
    static int calls = 0;
    for (int attempt = 0; span > 0 && attempt < 64; ++attempt) {
        const quint64 pick = quint64(QCoreApplication::applicationPid()) * 7919 + quint64(calls++) * 613;
        const int port = first + int(pick % quint64(span));
        QTcpServer probe;
        if (probe.listen(QHostAddress(QHostAddress::LocalHost), quint16(port))) {
            return quint16(port);
        }
    }
    ADD_FAILURE() << "no free port on 127.0.0.1 below " << low;
    return 0;
}

// n bytes of a fixed pseudo-random sequence (xorshift), different per seed.
inline QByteArray patternBytes(qint64 n, quint32 seed = 1)
{
    QByteArray bytes(n, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1u;
    for (qint64 i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The exception of type E that the task throws; fails the test otherwise.
template <typename E, typename Task> E failureOf(Task task)
{
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another failure: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no failure";
    throw std::runtime_error("no failure");
}

class CloudTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        service = QStringLiteral("OrvelTests-%1-%2")
                      .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()))
                      .replace(QLatin1Char('/'), QLatin1Char('-'));
        tokens = std::make_unique<CloudTokenStore>(SecureStore(service));
        redirect = QStringLiteral("http://127.0.0.1:%1/oauth").arg(freeLoopbackPort());
    }

    void TearDown() override
    {
        if (tokens) {
            for (const char* id : {"onedrive", "google_drive", "dropbox"}) {
                runTask(tokens->remove(QString::fromLatin1(id)));
            }
        }
    }

    std::optional<QString> stored(const QString& providerId) { return runTask(tokens->read(providerId)); }

    QString service;
    std::unique_ptr<CloudTokenStore> tokens;
    TestBrowser browser;
    QString redirect;
};

} // namespace orvel::testing
