#pragma once
// The contract of one cloud storage service that the backup talks to: its
// stable id and display name, the sign-in (restore, interactive connect,
// disconnect) and the file operations. Remote paths are relative,
// "/"-separated texts such as Orvel/PDFs/report.pdf; every provider splits
// them with segments(), so leading, trailing and doubled slashes do not
// matter. Callers make sure of a file's parent folder with ensureFolder
// before upload.
//
// Main thread only; every operation but id, name and accountLabel is a
// coroutine on the event loop, and only the checksums leave it (for a
// background worker). Failures are CloudAuthException (sign-in, tokens) and
// CloudRequestException (the storage API), or the providers' own (see each).
#include "services/cloud/cloud_file_info.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

class CloudProvider {
public:
    virtual ~CloudProvider() = default;

    // "onedrive", "google_drive" or "dropbox": stored by the backup.
    virtual QString id() const = 0;
    // The name the backup screens show ("OneDrive", ...).
    virtual QString name() const = 0;
    // The account label while signed in, else none.
    virtual std::optional<QString> accountLabel() const = 0;

    // Loads a stored sign-in without any request; true when one was taken.
    virtual QCoro::Task<bool> restore() = 0;
    // Interactive sign-in in the user's browser: true when signed in, false
    // when the user declined or did not finish in time; throws otherwise.
    virtual QCoro::Task<bool> connect() = 0;
    // Ends the interactive sign-in that waits for the user, at once: its
    // connect answers false. Nothing when none waits.
    virtual void cancelSignIn() {}
    // Forgets the sign-in in memory and in the secure store, then runs
    // onSignedOut when a signed-in state ended.
    virtual QCoro::Task<void> disconnect() = 0;
    // A human label of the account (an e-mail address or a name); none by
    // default.
    virtual QCoro::Task<std::optional<QString>> fetchAccountLabel();

    // Makes sure the folder and all its parents exist; an existing one is
    // success.
    virtual QCoro::Task<void> ensureFolder(QString path) = 0;
    // Writes the local file's whole content to remotePath, replacing a file
    // of that name.
    virtual QCoro::Task<CloudFileInfo> upload(QString file, QString remotePath) = 0;
    // None when the file no longer exists (or is in the service's bin).
    virtual QCoro::Task<std::optional<CloudFileInfo>> stat(QString id) = 0;
    virtual QCoro::Task<std::optional<CloudFileInfo>> findByPath(QString path) = 0;
    // Writes the remote content to target through a hidden staging file of
    // its own beside it; target is never left half written, and a link at
    // target is replaced, not written through.
    virtual QCoro::Task<void> download(QString id, QString target) = 0;
    // The local file's checksum in exactly the form of CloudFileInfo's.
    virtual QCoro::Task<QString> checksumOf(QString file) = 0;

    // Run after a disconnect that ended a signed-in state (also one forced
    // by a refused refresh); none at first.
    std::function<void()> onSignedOut;

    // The path split at "/" without empty segments.
    static QStringList segments(const QString& path);
};

} // namespace orvel
