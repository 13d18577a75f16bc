#include "services/account/secure_store.h"

#include "core/preference_store.h"
#include "services/account/secure_session_store.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHash>
#include <QLibrary>
#include <QPointer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace orvel {

namespace {

// libsecret, which QtKeychain loads at its first call, keeps one connection
// to the keyring per process, its session included, and reuses it for every
// later call: after a keyring that failed (restarted, or gone and back) each
// call would fail against the stale session until a restart. Dropped after
// any failure, so the next call connects afresh.
void forgetKeyringConnection()
{
    using Disconnect = void (*)();
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary(QStringLiteral("secret-1"), 0).resolve("secret_service_disconnect"));
    if (disconnect) {
        disconnect();
    }
}

// The newest write or delete asked of each entry (service and key), so that
// one that gave up waiting and ends late cannot leave an older value behind.
struct Change {
    quint64 serial = 0;
    std::optional<QString> text; // none: deleted
};

QHash<QString, Change>& changes()
{
    static QHash<QString, Change> table;
    return table;
}

QString entryOf(const QString& service, const QString& key)
{
    return service + QLatin1Char('\n') + key;
}

quint64 noteChange(const QString& service, const QString& key, std::optional<QString> text)
{
    Change& change = changes()[entryOf(service, key)];
    change.serial += 1;
    change.text = std::move(text);
    return change.serial;
}

// Asks the keyring for the newest change of the entry once more, on its own.
void replayChange(const QString& service, const QString& key)
{
    const Change change = changes().value(entryOf(service, key));
    QKeychain::Job* job = nullptr;
    if (change.text) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(*change.text);
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(service);
    }
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->start();
}

// Runs a prepared job and waits for it within the limit. A job that misses
// the limit is left to finish on its own and deletes itself then; a write or
// delete (serial > 0) that ends so after a newer change of its entry asks for
// that change again.
QCoro::Task<void> finishKeychainJob(QKeychain::Job* job, std::chrono::milliseconds limit, const char* what,
                                    quint64 serial = 0)
{
    job->setAutoDelete(false);
    // Never a clear-text file, whatever the backend would offer.
    job->setInsecureFallback(false);
    QPointer<QKeychain::Job> guard(job);
    job->start();
    auto awaited1 = qCoro(job, &QKeychain::Job::finished, limit);
    const auto done = co_await std::move(awaited1);
    if (!done) {
        if (guard) {
            // QtKeychain runs its jobs one at a time, so a keyring that never
            // answers would hold every later call behind this one until a
            // restart. Marked finished, the job lets the next one ask the
            // keyring afresh; it goes once its own answer comes (the answer's
            // callback still reaches it, so it is not deleted before).
            guard->emitFinishedWithError(QKeychain::OtherError, QStringLiteral("no answer in time"));
            const QString service = guard->service();
            const QString key = guard->key();
            QObject::connect(guard.data(), &QKeychain::Job::finished, guard.data(), [service, key, serial](QKeychain::Job* late) {
                late->deleteLater();
                if (serial > 0 && changes().value(entryOf(service, key)).serial != serial) {
                    replayChange(service, key);
                }
            });
        }
        forgetKeyringConnection();
        throw SecureStoreError(QStringLiteral("secure store: %1 did not answer in time").arg(QLatin1String(what)));
    }
}

void throwKeychainError(const QKeychain::Job& job, const char* what)
{
    forgetKeyringConnection();
    throw SecureStoreError(QStringLiteral("secure store: %1 failed (%2): %3")
                               .arg(QLatin1String(what))
                               .arg(int(job.error()))
                               .arg(job.errorString()));
}

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

} // namespace

SecureStore::SecureStore(QString service, std::chrono::milliseconds limit)
    : _service(service.isEmpty() ? QCoreApplication::applicationName() : std::move(service)), _limit(limit)
{
    if (_service.isEmpty()) {
        _service = QStringLiteral("Orvel");
    }
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    {
        auto awaited2 = finishKeychainJob(job, _limit, "reading");
        co_await std::move(awaited2);
    }
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> owned(job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throwKeychainError(*job, "reading");
    }
    co_return job->textData();
}

QCoro::Task<void> SecureStore::write(QString key, QString text)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(text);
    const quint64 serial = noteChange(_service, key, text);
    {
        auto awaited3 = finishKeychainJob(job, _limit, "writing", serial);
        co_await std::move(awaited3);
    }
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> owned(job);
    if (job->error() != QKeychain::NoError) {
        throwKeychainError(*job, "writing");
    }
}

QCoro::Task<void> SecureStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    const quint64 serial = noteChange(_service, key, std::nullopt);
    {
        auto awaited4 = finishKeychainJob(job, _limit, "deleting", serial);
        co_await std::move(awaited4);
    }
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throwKeychainError(*job, "deleting");
    }
}

// ---------------------------------------------------------------- the session entry

QCoro::Task<std::optional<QString>> SecureSessionStore::read()
{
    if (_preferences && _preferences->getString(QString::fromLatin1(markerKey)) == QLatin1String(noneMark)) {
        co_return std::nullopt;
    }
    const std::shared_ptr<State> state = _state;
    const int changes = state->changes;
    auto reading = _store.read(QString::fromLatin1(key));
    std::optional<QString> text = co_await std::move(reading);
    if (!state->alive) {
        co_return text;
    }
    if (!text && changes == state->changes) {
        // Not awaited: the start goes on while the file is written.
        [[maybe_unused]] auto marking = mark(_preferences, noneMark);
    }
    co_return text;
}

QCoro::Task<void> SecureSessionStore::write(QString text)
{
    ++_state->changes;
    // Nothing of this store is used after the first wait: its owner may be
    // gone by then (a profile confirmation that runs on its own).
    SecureStore store = _store;
    // On disk before the entry is, so that no start can skip a stored session.
    {
        auto marking = mark(_preferences, storedMark);
        co_await std::move(marking);
    }
    auto writing = store.write(QString::fromLatin1(key), std::move(text));
    co_await std::move(writing);
}

QCoro::Task<void> SecureSessionStore::clear()
{
    ++_state->changes;
    // Nothing of this store is used after the first wait (as in write).
    PreferenceStore* const preferences = _preferences;
    const std::shared_ptr<State> state = _state;
    {
        auto removing = _store.remove(QString::fromLatin1(key));
        co_await std::move(removing);
    }
    // Its preferences go with the store's owner.
    if (!state->alive) {
        co_return;
    }
    // Only once the entry is gone: a failed delete may have left it.
    auto marking = mark(preferences, noneMark);
    co_await std::move(marking);
}

QCoro::Task<void> SecureSessionStore::mark(PreferenceStore* preferences, const char* value)
{
    if (!preferences || preferences->getString(QString::fromLatin1(markerKey)) == QLatin1String(value)) {
        co_return;
    }
    bool full = false;
    try {
        auto setting = preferences->setString(QString::fromLatin1(markerKey), QString::fromLatin1(value));
        co_await std::move(setting);
    } catch (...) {
        full = true;
    }
    if (full) {
        // Preferences at their cap: no marker at all is read as unknown, and
        // a removal never makes the file larger.
        try {
            auto removing = preferences->remove(QString::fromLatin1(markerKey));
            co_await std::move(removing);
        } catch (...) {
            // best effort: a marker left behind is read as unknown as well
        }
    }
}

} // namespace orvel
