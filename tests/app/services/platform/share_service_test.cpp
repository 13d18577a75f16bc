/*
 * Checks the ways a document leaves the app: the share sheet, a saved copy, an e-mail draft and
 * opening in another program. The fixture replaces the sheet and the save dialog with coroutines
 * that record their input and answer from the choice and saveTo fields, and it registers a
 * launcher that records URLs. A test sets those answers first, makes the call, then compares the
 * recordings, the error text and the stored share records. For the desktop helpers, small shell
 * scripts take the place of xdg-mime and xdg-email, so the arguments are checked as a real process
 * receives them.
 */
#include "services/platform/share_service.h"

#include "core/plugin_registry.h"
#include "services/library/shared_documents_service.h"
#include "services/plugins/url_launcher_plugin.h"

#include "support/app_error_text.h"
#include "support/storage_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvel;
using orvel::testing::messageOf;
using orvel::testing::runTask;

namespace {

// Derives from QObject and declares the interface to Qt, so the plugin can be found with
// qobject_cast. It opens nothing and returns a preset answer; setting that to false plays a
// desktop that refuses the URL.
class RecordingLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

class ShareServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
        plugins.registerPlugin(UrlLauncherPlugin::channel, &launcher);
        share = std::make_unique<ShareService>(shared.get(), prefs.get(), &plugins);
        // Both replacements hand over to static coroutines that take the fixture as a parameter.
        // Parameters are kept in the coroutine frame, whereas captures would stay behind in the
        // lambda object.
        share->shareSheet = [this](QStringList files) -> QCoro::Task<SharePlugin::Choice> {
            return sheet(this, std::move(files));
        };
        share->saveFunction = [this](QString title, QString name, QByteArray bytes) {
            return save(this, std::move(title), std::move(name), std::move(bytes));
        };
        a = path("out/a.pdf");
        b = path("out/b b.pdf");
        // Three bytes in each file, which is the "3" that the save expectations below compare
        // with.
        touch(a, "aaa");
        touch(b, "bbb");
    }
    static QCoro::Task<SharePlugin::Choice> sheet(ShareServiceTest* self, QStringList files)
    {
        self->sheetFiles << files;
        co_return self->choice;
    }
    static QCoro::Task<std::optional<QString>> save(ShareServiceTest* self, QString title, QString name, QByteArray bytes)
    {
        self->saves << QStringList{title, name, QString::number(bytes.size())};
        // No target means the user cancelled the dialog. The attempt has been recorded by then, so
        // cancelled saves count too.
        if (!self->saveTo) {
            co_return std::nullopt;
        }
        co_return *self->saveTo;
    }
    QList<ShareRecord> records() { return runTask(shared->list()); }

    // Members are destroyed in reverse order, so the share service goes before the documents
    // service, the launcher and the registry it holds pointers to. Keep it declared after them.
    PluginRegistry plugins;
    RecordingLauncher launcher;
    std::unique_ptr<SharedDocumentsService> shared;
    std::unique_ptr<ShareService> share;
    SharePlugin::Choice choice = SharePlugin::Choice::dismissed;
    std::optional<QString> saveTo;
    QList<QStringList> sheetFiles;
    QList<QStringList> saves;
    QString a, b;
};

TEST_F(ShareServiceTest, SharingRecordsSentCopiesOnlyWhenTheSheetWasNotDismissed)
{
    EXPECT_EQ(messageOf([&] { runTask(share->share({})); }), "There is nothing to share.");
    // The fixture's default choice is dismissed, so the call reports false and leaves no record.
    EXPECT_FALSE(runTask(share->share({a, b})));
    EXPECT_TRUE(records().isEmpty());

    choice = SharePlugin::Choice::copyPath;
    EXPECT_TRUE(runTask(share->share({a, b}, {}, "for you")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), a + "\n" + b);
    const QList<ShareRecord> sent = records();
    // One record per file, not per call: two files shared together give two entries with the same
    // note.
    ASSERT_EQ(sent.size(), 2);
    for (const ShareRecord& record : sent) {
        EXPECT_EQ(record.status, ShareStatus::sent);
        EXPECT_EQ(record.note, "for you");
    }

    // Untracked: nothing recorded.
    EXPECT_TRUE(runTask(share->share({a}, {}, {}, false)));
    EXPECT_EQ(records().size(), 2);
}

TEST_F(ShareServiceTest, TheSheetsChoicesSaveMailOrDoNothingWhenEverySaveIsCancelled)
{
    choice = SharePlugin::Choice::saveCopy;
    EXPECT_FALSE(runTask(share->share({a, b})));
    // With no save target both dialogs are cancelled, yet both are shown: cancelling the first
    // file does not skip the second. Nothing was saved, so the share counts as not done and no
    // record is made.
    EXPECT_EQ(saves.size(), 2);
    EXPECT_EQ(saves[1], (QStringList{"Save a copy", "b b.pdf", "3"}));
    EXPECT_TRUE(records().isEmpty());

    choice = SharePlugin::Choice::email;
    EXPECT_TRUE(runTask(share->share({b}, "Invoice", "Hello")));
    ASSERT_EQ(launcher.opened.size(), 1);
    const QUrl draft = launcher.opened.first();
    EXPECT_EQ(draft.scheme(), "mailto");
    const QUrlQuery query(draft);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Invoice");
    // The mailto draft carries the file as its path in the body, two line breaks after the
    // message, since a mailto link has no standard field for attachments.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Hello\n\n" + b);

    launcher.answer = false;
    EXPECT_EQ(messageOf([&] { runTask(share->share({b})); }),
              "No email account is set up on this device. Use Share instead.");
    // Without a mail program the e-mail route says so.
    share->emailProgram = path("nowhere/xdg-email");
    EXPECT_EQ(messageOf([&] { runTask(share->email({a})); }),
              "No email account is set up on this device. Use Share instead.");
}

TEST_F(ShareServiceTest, ExportCopyUsesTheSaveDialogUpToTheLimitAndTheSheetAbove)
{
    EXPECT_EQ(messageOf([&] { runTask(share->exportCopy(path("gone.pdf"))); }), "The file no longer exists.");

    const QString atLimit = path("limit.pdf");
    const QString over = path("over.pdf");
    touch(atLimit);
    touch(over);
    // Resizing sets the length without writing the content out. The limit itself still belongs to
    // the save dialog; one byte more goes to the sheet.
    QFile::resize(atLimit, ShareService::saveDialogLimit);
    QFile::resize(over, ShareService::saveDialogLimit + 1);

    EXPECT_EQ(runTask(share->exportCopy(atLimit)), std::nullopt); // cancelled
    EXPECT_EQ(saves.size(), 1);
    EXPECT_FALSE(share->lastSaveLocation());

    choice = SharePlugin::Choice::copyPath;
    EXPECT_EQ(runTask(share->exportCopy(over)), std::nullopt);
    // The count is still 1 from the previous export, so the larger file never reached the save
    // dialog. The sheet yields no saved path, hence the empty result even though a choice was
    // made.
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(sheetFiles.last(), QStringList{over});
    EXPECT_TRUE(records().isEmpty());

    saveTo = QUrl::fromLocalFile(path("saved/copy.pdf")).toString();
    // The dialog answers with a file URL, but the caller gets a plain local path, and the same
    // path is kept as the last save location. The flag changes the dialog title, and the last
    // argument replaces a.pdf as the suggested name.
    EXPECT_EQ(runTask(share->exportCopy(a, true, "renamed.pdf")), path("saved/copy.pdf"));
    EXPECT_EQ(saves.last(), (QStringList{"Save to Google Drive or cloud", "renamed.pdf", "3"}));
    EXPECT_EQ(share->lastSaveLocation(), path("saved/copy.pdf"));
}

TEST_F(ShareServiceTest, PlaceLabelsNameTheFolderAndFile)
{
    // The label comes from the last segment of the URI after percent-decoding. For the first case
    // that segment decodes to primary:Download/report.pdf, and the volume prefix is dropped. The
    // prefix in raw:name stays, and text with no segments comes back unchanged.
    const struct {
        const char* uri;
        const char* label;
    } cases[] = {
        {"content://com.android.externalstorage.documents/document/primary%3ADownload%2Freport.pdf",
         "Download/report.pdf"},
        {"content://provider/tree/raw%3Aname", "raw:name"},
        {"content://provider/doc/plain.pdf", "plain.pdf"},
        {"nothing", "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShareService::placeLabel(c.uri), c.label) << c.uri;
    }
    // A file URL is labelled with its full path, not just its last part.
    EXPECT_EQ(ShareService::placeLabel(QUrl::fromLocalFile(a).toString()), QDir::toNativeSeparators(a));
}

// Stand-ins for the freedesktop helpers: xdg-mime names the mail program (or
// none), xdg-email writes its arguments, one per NUL, and exits as told.
void writeScript(const QString& file, const QByteArray& body)
{
    QFile script(file);
    // ASSERT_TRUE needs a void function and returns from this helper alone, so the calling test
    // carries on after a failure here.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Programs, scripts, launchers and installers never reach the desktop, which
// would run or install them: by name, by their first bytes, by an execute
// bit. Documents, even ones whose text mentions a desktop entry, go on.
TEST_F(ShareServiceTest, OpenExternallyRefusesWhatTheDesktopWouldRunOrInstall)
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/ran'\n";
    // Each refused row has a reason of its own: the extension in either letter case, even on an
    // empty file, the leading bytes, or a desktop entry header. A byte order mark, blank lines and
    // # comments may come before that header and it still counts. Other text in front of it, as in
    // later.txt, makes the file a document.
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"start.jnlp", "<?xml version=\"1.0\"?><jnlp/>", true},
        {"tool.deb", "!<arch>\n", true},
        {"app.flatpakref", "[Flatpak Ref]\nName=x\n", true},
        {"old.kdelnk", "# KDE Config File\n[KDE Desktop Entry]\nExec=x\n", true},
        {"game.DESKTOP", "", true},
        {"install.sh", "echo hi\n", true},
        {"holiday.pdf", "\177ELF\002\001", true},
        {"readme.txt", "#!/bin/sh\necho hi\n", true},
        // A desktop entry by content, whatever its name.
        {"invoice.pdf", entry, true},
        {"notes.txt", "\xEF\xBB\xBF" + entry, true},
        {"letter.odt", " \r\n\t\n" + entry, true},
        {"photo.png", "# written by hand\n\n#another\n" + entry, true},
        {"action.txt", "[Desktop Action new]\nExec=x\n", true},
        // Documents.
        {"report.pdf", "%PDF-1.7\n", false},
        {"entry.txt", "See the [Desktop Entry] group of a launcher.\n", false},
        {"later.txt", "Some words first.\n" + entry, false},
        {"empty.txt", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("launch/") + QString::fromLatin1(c.name));
        touch(file, c.bytes);
        // Emptied for each case, so the list shows what this file alone caused.
        launcher.opened.clear();
        if (c.refused) {
            EXPECT_EQ(messageOf([&] { runTask(share->openExternally(file)); }),
                      "Orvel doesn’t hand programs, scripts or installers to other apps. Open it from your file "
                      "manager only if you trust where it came from.");
            EXPECT_TRUE(launcher.opened.isEmpty());
        } else {
            runTask(share->openExternally(file));
            EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(file)});
        }
    }
    // A file with an execute bit, whatever it holds.
    const QString bare = path(QStringLiteral("launch/runme"));
    touch(bare, "echo hi\n");
    // The name has no extension and the text no #! line, which leaves the execute bit as the sole
    // reason to refuse.
    QFile::setPermissions(bare, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    launcher.opened.clear();
    EXPECT_FALSE(messageOf([&] { runTask(share->openExternally(bare)); }).isEmpty());
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(ShareServiceTest, OpenExternallyAsksTheLauncherAndNamesTheFailure)
{
    EXPECT_EQ(messageOf([&] { runTask(share->openExternally(path("gone.pdf"))); }), "The file no longer exists.");
    runTask(share->openExternally(a));
    EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(a)});
    launcher.answer = false;
    EXPECT_EQ(messageOf([&] { runTask(share->openExternally(a)); }), "No installed app can open this file type.");

    // The desktop's MIME defaults tell a type nothing opens from an opener that failed.
    QDir().mkpath(path("helpers"));
    share->mimeProgram = path("helpers/xdg-mime");
    // An empty handler means that no program is registered for the type. A named one means that a
    // program exists but the launch failed, so the message must not blame a missing app.
    const struct {
        QByteArray handler;
        const char* message;
    } refusals[] = {
        {"", "No installed app can open this file type."},
        {"viewer.desktop", "The file could not be opened."},
    };
    for (const auto& r : refusals) {
        // "$*" joins the arguments into one string, so the script names a handler for exactly this
        // PDF query and prints nothing for another.
        writeScript(share->mimeProgram, "[ \"$*\" = 'query default application/pdf' ] && echo '" + r.handler + "'\n");
        EXPECT_EQ(messageOf([&] { runTask(share->openExternally(a)); }), r.message) << r.handler.constData();
    }
    // A file this user may not read is not handed to any application.
    if (geteuid() != 0) {
        QFile::setPermissions(b, QFile::WriteOwner);
        // The list already holds URLs from the calls above, so the count before and after is
        // compared instead of expecting it empty.
        const qsizetype asked = launcher.opened.size();
        EXPECT_EQ(messageOf([&] { runTask(share->openExternally(b)); }), "Orvel is not allowed to open this file.");
        EXPECT_EQ(launcher.opened.size(), asked);
        QFile::setPermissions(b, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Nothing serves the dialogs: the save is cancelled, the sheet dismissed.
    PluginRegistry none;
    // A new service is needed because the fixture's own has its sheet and save functions replaced.
    ShareService bare(shared.get(), prefs.get(), &none);
    EXPECT_EQ(runTask(bare.exportCopy(a)), std::nullopt);
    EXPECT_FALSE(runTask(bare.share({a})));
}

TEST_F(ShareServiceTest, EmailDraftsGoThroughXdgEmailWithTheFilesAttachedOnlyWhenAMailProgramIsSetUp)
{
    const QString log = path("helpers/args");
    QDir().mkpath(path("helpers"));
    share->emailProgram = path("helpers/xdg-email");
    share->mimeProgram = path("helpers/xdg-mime");
    // The first three rows each break one requirement: the helper is absent, no mail program is
    // registered, or the helper exits with an error. The last row meets all of them and is the one
    // that sends.
    const struct {
        const char* what;
        bool composer;
        QByteArray handler;
        int exitCode;
        bool sent;
    } cases[] = {
        {"no xdg-email", false, "thunderbird.desktop", 0, false},
        {"no mail program", true, "", 0, false},
        {"the draft refused", true, "thunderbird.desktop", 3, false},
        {"a draft", true, "thunderbird.desktop", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log and the helper are removed before each round. Otherwise a log from an earlier
        // row would look like a new call, and an old script would stand in for the missing helper.
        QFile::remove(log);
        QFile::remove(share->emailProgram);
        if (c.composer) {
            // Arguments are separated by NUL because the body contains a line break. The log is
            // written before the exit, so a refused draft leaves one as well.
            writeScript(share->emailProgram,
                        "printf '%s\\0' \"$@\" > '" + log.toUtf8() + "'\nexit " + QByteArray::number(c.exitCode) + "\n");
        }
        writeScript(share->mimeProgram, "[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo '" + c.handler + "'\n");
        // This looks at the set-up and not at the outcome: it is true for the refused row too,
        // where the failure appears when the draft is sent.
        EXPECT_EQ(runTask(share->canEmail()), c.composer && !c.handler.isEmpty());
        const QString failure = messageOf([&] {
            // The address list is split at commas and trimmed. The entry that starts with a dash
            // is missing from the expected arguments, since xdg-email could take it for an option.
            // The subject's shell syntax must arrive as literal text.
            runTask(share->email({a, b}, " ann@example.org, -x@evil.org,bob@example.org ", "Signature requested: a; $(rm -rf ~)",
                                 "Hi,\n\"sign\" it"));
        });
        EXPECT_EQ(failure, c.sent ? QStringLiteral("no error")
                                  : QStringLiteral("No email account is set up on this device. Use Share instead."));
        EXPECT_EQ(QFile::exists(log), c.composer && !c.handler.isEmpty());
        if (c.sent) {
            QFile written(log);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            QStringList arguments = QString::fromUtf8(written.readAll()).split(QChar(0));
            // The script ends each argument with a NUL, so splitting leaves one empty piece at the
            // end.
            arguments.removeLast();
            // Options come first, then an --attach pair for each file in the order given, and the
            // addresses last.
            EXPECT_EQ(arguments, (QStringList{"--utf8", "--subject", "Signature requested: a; $(rm -rf ~)", "--body",
                                              "Hi,\n\"sign\" it", "--attach", a, "--attach", b, "ann@example.org",
                                              "bob@example.org"}));
        }
    }
    EXPECT_EQ(messageOf([&] { runTask(share->email({})); }), "There is nothing to share.");
    EXPECT_TRUE(records().isEmpty());

    // The sheet's e-mail choice attaches the files through the same helper
    // instead of a mailto: draft.
    choice = SharePlugin::Choice::email;
    // The helper scripts from the last row are still in place and accept drafts. Only the log has
    // to go, so that what is read next comes from the share call.
    QFile::remove(log);
    EXPECT_TRUE(runTask(share->share({a}, "Invoice", "Hello")));
    EXPECT_TRUE(launcher.opened.isEmpty());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(written.readAll()).split(QChar(0));
    arguments.removeLast();
    // Sharing passes no recipients, so the arguments end with the attachment.
    EXPECT_EQ(arguments, (QStringList{"--utf8", "--subject", "Invoice", "--body", "Hello", "--attach", a}));
}

} // namespace

#include "share_service_test.moc"
