#pragma once
// The page where everything that passed between the user and other people
// comes together: the local records of shared, received, signed and
// completed documents, the signing requests the user sent, the requests in
// the signing inbox and the backend's notifications. What needs the user
// now comes first (inbox items to sign, then received documents, then
// documents to read), then the feed of everything else, newest first.
//
// Loads of the four sources never overlap: a load asked for while one runs
// makes exactly one more pass. Each full load raises the generation, and
// results of paging that an older generation started are dropped. Remote
// failures never show an error (the sent list going missing shows
// "Offline"); the local records show the error state only when nothing was
// loaded before. Actions that change something report their failure in the
// error dialog and reload. The page follows the inbox's and the
// notifications' changes (full reload) and the local records' (records
// only), and reloads when the application becomes active again. Main thread only.
#include "screens/shared/shared_cards.h"
#include "screens/shared/shared_feed.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

// The route name of the page.
inline constexpr const char* sharedRouteName = "/shared";

class SharedScreen : public QWidget {
    Q_OBJECT
public:
    enum class RemoteLoad { loading, ready, offline, signedOut };

    explicit SharedScreen(QWidget* parent = nullptr);
    ~SharedScreen() override;

    // Refreshes the notification counts and pushes the page on context's
    // navigator; completes when the page closes.
    static QCoro::Task<void> open(QPointer<QWidget> context);

    const std::optional<QList<ShareRecord>>& records() const { return _records; }
    const std::optional<QList<SignRequest>>& sentRequests() const { return _sent; }
    const std::optional<QList<InboxItem>>& inboxItems() const { return _inbox; }
    const std::optional<QList<AppNotification>>& notifications() const { return _notes; }
    const std::optional<QDateTime>& inboxCursor() const { return _inboxCursor; }
    const std::optional<QDateTime>& sentCursor() const { return _sentCursor; }
    RemoteLoad remoteState() const { return _remote; }
    bool loadRunning() const { return _loadRunning; }
    bool loadingMore() const { return _loadingMore; }
    bool recordsFailed() const { return _recordsFailed; }
    int generation() const { return _generation; }
    // Full loads finished since the page started.
    int loadsDone() const { return _loadsDone; }
    // What the page shows, as last built.
    const SharedView& view() const { return _view; }
    bool inboxBusy(const QString& id) const { return _busyInbox.contains(id); }

    // A full reload of the four sources (coalesced).
    QCoro::Task<void> load();
    // The next page of sent requests.
    QCoro::Task<void> loadMore();

    // The actions of the page's controls.
    QCoro::Task<void> importReceived();
    QCoro::Task<void> recordActions(ShareRecord record);
    QCoro::Task<void> importSignedCopy(ShareRecord record);
    QCoro::Task<void> changeRecordStatus(ShareRecord record, ShareStatus status);
    QCoro::Task<void> removeRecord(ShareRecord record);
    QCoro::Task<void> openRecord(ShareRecord record);
    QCoro::Task<void> signRecord(ShareRecord record);
    QCoro::Task<void> openInbox(InboxItem item);
    QCoro::Task<void> keepInbox(InboxItem item);
    QCoro::Task<void> signInbox(InboxItem item);
    QCoro::Task<void> openJourney(SignRequest request);
    QCoro::Task<void> openNote(AppNotification note);
    QCoro::Task<void> readAll();
    QCoro::Task<void> moreInbox();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startWatching();
    void rebuild();
    QWidget* buildHeader(bool marksToRead);
    QWidget* buildList();
    void fillHeroAndBody(QVBoxLayout* column, bool marksToRead);
    SharedCardActions needActions(const SharedNeed& need);
    std::function<void()> rowAction(const SharedRow& row, bool label);
    void reloadLocal();
    void scrolled();

    static QCoro::Task<void> loadOf(QPointer<SharedScreen> self);
    // Asks a signed-in account once whether the records made on this
    // computer while nobody was signed in join its list.
    static QCoro::Task<void> askAboutComputerRecords(QPointer<SharedScreen> self);
    static QCoro::Task<bool> loadOnce(QPointer<SharedScreen> self);
    static QCoro::Task<void> loadMoreOf(QPointer<SharedScreen> self);
    static QCoro::Task<void> reloadLocalOf(QPointer<SharedScreen> self);
    static QCoro::Task<void> guard(QPointer<SharedScreen> self, std::function<QCoro::Task<void>()> action);
    // The PDF the user picks, while the screen is still there afterwards.
    static QCoro::Task<std::optional<QString>> pickPdf(QPointer<SharedScreen> self);
    static QCoro::Task<void> importReceivedStep(QPointer<SharedScreen> self);
    static QCoro::Task<void> importSignedCopyStep(QPointer<SharedScreen> self, ShareRecord record);
    static QCoro::Task<void> changeStatusStep(QPointer<SharedScreen> self, ShareRecord record, ShareStatus status);
    static QCoro::Task<void> removeStep(QPointer<SharedScreen> self, ShareRecord record);
    static QCoro::Task<void> recordActionsOf(QPointer<SharedScreen> self, ShareRecord record);
    static QCoro::Task<void> signRecordOf(QPointer<SharedScreen> self, ShareRecord record);
    static QCoro::Task<void> removeRecordOf(QPointer<SharedScreen> self, ShareRecord record);
    static QCoro::Task<void> downloadGuarded(QPointer<SharedScreen> self, InboxItem item, bool keep);
    static QCoro::Task<void> fetchAndOpen(QPointer<SharedScreen> self, InboxItem item, bool keep);
    static QCoro::Task<void> signInboxOf(QPointer<SharedScreen> self, InboxItem item);
    static QCoro::Task<void> openJourneyOf(QPointer<SharedScreen> self, SignRequest request);
    static QCoro::Task<void> openNoteOf(QPointer<SharedScreen> self, AppNotification note);
    static QCoro::Task<void> readAllOf(QPointer<SharedScreen> self);
    static QCoro::Task<void> moreInboxOf(QPointer<SharedScreen> self);

    std::optional<QList<ShareRecord>> _records;
    std::optional<QList<AppNotification>> _notes;
    std::optional<QList<SignRequest>> _sent;
    std::optional<QDateTime> _sentCursor;
    RemoteLoad _remote = RemoteLoad::loading;
    bool _loadingMore = false;
    bool _pagingFailed = false;
    int _generation = 0;
    std::optional<QList<InboxItem>> _inbox;
    std::optional<QDateTime> _inboxCursor;
    bool _loadRunning = false;
    bool _loadAgain = false;
    bool _recordsFailed = false;
    QSet<QString> _busyInbox;
    int _loadsDone = 0;
    bool _started = false;
    bool _askingComputer = false;
    SharedView _view;
    QVBoxLayout* _column = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
};

} // namespace orvel
