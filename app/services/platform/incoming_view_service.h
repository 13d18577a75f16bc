#pragma once
// Files opened with Orvel from outside (the command line, a later start, the
// file manager) and the way an edited one goes back to where it came from.
// An editable file handed in is copied into Orvel's private folder; the copy
// is what the viewer and the editors open, and its view source names the
// original. Writing back puts the copy's bytes over the original, atomically,
// and only while the original is still what was copied (or last written
// back): a file another program changed meanwhile is never overwritten.
// There is no platform channel to ask for write access or to pick a file to
// replace on this desktop, so those answer "no" and "none". View sources
// live in memory only, so a copy is kept only while a document shows it:
// forgetClosed removes the copies no open document shows any more, and
// sweepEarlierCopies what earlier runs left. Main thread; the file work runs
// on a worker.
#include "services/office/edit_source_stamp.h"

#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

enum class WriteBackResult { ok, noPermission, notFound, needsPick, notWritable, failed };
QString toString(WriteBackResult result);
// Any other name is failed.
WriteBackResult writeBackResultFromName(const QString& name);

struct ViewSource {
    QString sourceUri; // the original's address ("file:///...")
    QString name;      // the original's display name
    bool writeGranted = false;
    bool canRequestWrite = false;
};

struct PickedOriginal {
    QString uri;
    QString name;
};

class IncomingViewService {
public:
    static constexpr std::chrono::milliseconds defaultWriteTimeout{45000};

    // copiesFolder: where the copies of opened files go (a private folder).
    IncomingViewService(QString channel, QString copiesFolder);

    const QString& channel() const { return _channel; }
    const QString& copiesFolder() const { return _copiesFolder; }

    // The opened-file hook: each opened file (the copy) and its source's address.
    std::function<void(const QString& file, const QString& source)> onOpened;

    // Copies original into the private folder, records where it came from
    // and calls the hook; answers the copy, or nothing when original cannot
    // be read or copied.
    QCoro::Task<std::optional<QString>> takeOpened(QString original);
    // The file of an opened address; none on this desktop.
    std::optional<QString> openUri(const QString&) const { return std::nullopt; }

    std::optional<ViewSource> sourceOf(const QString& file) const;
    static bool canSaveToOriginal(const ViewSource& source) { return source.writeGranted || source.canRequestWrite; }

    QCoro::Task<WriteBackResult> writeBack(QString file);
    QCoro::Task<WriteBackResult> writeBackToPicked(QString file, PickedOriginal original);
    QCoro::Task<bool> requestWrite(QString file);
    QCoro::Task<std::optional<PickedOriginal>> pickToReplace(QString file);
    // Given the files open now: a copy that was open and is no longer
    // (its tab closed, its viewer moved on to another file) is removed with
    // its folder, and its view source forgotten. A copy not yet seen open
    // stays: it is on its way to its tab.
    void forgetClosed(const QStringList& openFiles);
    // Removes every copy in the copies folder that earlier runs made.
    QCoro::Task<void> sweepEarlierCopies();

    // The MIME type sent when picking a file to replace, by the name's extension.
    static std::optional<QString> replaceMimeType(const QString& name);

    std::chrono::milliseconds writeTimeout = defaultWriteTimeout;

private:
    QCoro::Task<WriteBackResult> writeTo(QString file, QString address);

    QString _channel;
    QString _copiesFolder;
    QMap<QString, ViewSource> _sources;
    // What each original was when it was copied or last written back.
    QMap<QString, EditSourceStamp> _originals;
    // This run's copies that a document has shown.
    QSet<QString> _shown;
    qint64 _madeAt;
};

} // namespace orvel
