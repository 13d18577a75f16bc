#pragma once
// Hands files on: the share sheet, a saved copy through the save dialog, the
// file's default application, and the label of the place the last copy went
// (preference "last_saved_device_location_v1").
//
// This desktop has no share sheet: the "orvel/share" plugin shows a small
// dialog that offers save a copy, show in folder, copy the path and an
// e-mail draft (through xdg-email with the files attached when it can, as
// email() below; else a mailto: address through the URL launcher, with the
// paths in its text, since such a draft cannot carry attachments); this
// service carries out the choice. A completed share (anything but a dismissed sheet) records
// each file as "sent" when tracked. The share sheet and the save step are
// fields so they can be replaced; a channel nobody serves dismisses the
// sheet and cancels the save dialog. E-mail with the files attached goes
// through the freedesktop helper xdg-email, offered only when it is installed
// and a mail program takes mailto: links (xdg-mime); it is started with an
// argument list, never through a shell. Main thread only.
#include "services/plugins/share_plugin.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

class PluginRegistry;
class PreferenceStore;
class SharedDocumentsService;

class ShareService {
public:
    static constexpr const char* lastLocationKey = "last_saved_device_location_v1";
    // Larger files go to the share sheet instead of the save dialog.
    static constexpr qint64 saveDialogLimit = 26214400;

    // (title, suggested file name, bytes) -> the location written (a file
    // URI), none when cancelled.
    using SaveFunction = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName,
                                                                          QByteArray bytes)>;
    using ShareSheet = std::function<QCoro::Task<SharePlugin::Choice>(QStringList files)>;

    ShareService(SharedDocumentsService* shared, PreferenceStore* preferences, PluginRegistry* plugins = nullptr);

    SaveFunction saveFunction;
    ShareSheet shareSheet;

    // False when the sheet was dismissed. An empty list fails (coreShareNothing).
    QCoro::Task<bool> share(QStringList files, QString subject = QString(), QString text = QString(), bool track = true);
    // The freedesktop helpers; empty (the default) finds them on the PATH.
    QString emailProgram; // xdg-email
    QString mimeProgram;  // xdg-mime
    // Waits this long for the mail program to take a draft; one still busy
    // then (a mail program started for it) counts as composing.
    int emailWaitMs = 15000;

    // True when a draft with attachments can be composed on this computer.
    QCoro::Task<bool> canEmail();
    // Opens a draft to recipient (addresses separated by commas) with the
    // files attached. Fails with coreShareNoEmail when no mail program is set
    // up or it refused the draft, coreShareNothing for an empty list.
    QCoro::Task<void> email(QStringList files, QString recipient = QString(), QString subject = QString(),
                            QString body = QString());
    // The label of the place saved to; none when cancelled or, for a file
    // over the limit, shared instead.
    QCoro::Task<std::optional<QString>> exportCopy(QString file, bool cloud = false, QString fileName = QString());
    QCoro::Task<std::optional<QString>> saveToCloud(QString file) { return exportCopy(std::move(file), true); }
    // Opens the file in the desktop's default application for its type; a
    // program, script or installer (isLaunchableFile) is refused with
    // coreShareProgramRefused before the desktop sees it.
    QCoro::Task<void> openExternally(QString file);
    std::optional<QString> lastSaveLocation() const;
    static QString placeLabel(const QString& uri);
    // The mailto: draft of the sheet's e-mail choice.
    static QUrl emailDraft(const QStringList& files, const QString& subject, const QString& text);

private:
    QCoro::Task<void> carryOut(SharePlugin::Choice choice, QStringList files, QString subject, QString text);

    SharedDocumentsService* _shared;
    PreferenceStore* _preferences;
    PluginRegistry* _plugins;
};

} // namespace orvel
