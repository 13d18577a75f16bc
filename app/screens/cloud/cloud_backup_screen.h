#pragma once
// The cloud backup page ("/settings/cloud"): connect one of the offered
// stores, see what the backup does, steer it (automatic uploads, Wi-Fi only,
// upload all, free up space, restore what is only in the cloud), switch
// store and disconnect. It acts only through CloudBackupService, found
// through AppScope, and redraws its view on every change of the service:
// the not-connected view while no store is connected, the connected view
// otherwise. While a sign-in waits for the browser, a line above either
// view says so, with a Cancel that ends the wait, and the view's buttons
// are off. CloudRestoreSection and CloudOnlyBanner are also placed by other
// pages. Main thread only.
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "services/cloud/cloud_index_entry.h"

class QVBoxLayout;

namespace orvel {

class CloudBackupService;
class CloudProvider;
class Route;

// The list of cloud-only documents with "Restore all" and one "Restore"
// each; empty (and of no height) while nothing is only in the cloud.
class CloudRestoreSection : public QWidget {
    Q_OBJECT
public:
    explicit CloudRestoreSection(QWidget* parent = nullptr);
    const QList<CloudRestorable>& items() const { return _items; }
    bool busy() const { return _busy; }
    // Listens to the service of its scope (again, when that changed) and re-reads its list.
    void follow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuild();
    static QCoro::Task<void> refreshWith(QPointer<CloudRestoreSection> self, QPointer<CloudBackupService> cloud);
    // One item, or everything while `item` is empty.
    static QCoro::Task<void> runRestore(QPointer<CloudRestoreSection> self, std::optional<CloudRestorable> item);

    QPointer<CloudBackupService> _cloud;
    QList<CloudRestorable> _items;
    bool _busy = false;
    QVBoxLayout* _layout;
    QWidget* _content = nullptr;
};

// Above the document list: "N files are only in your cloud", opening the
// backup page; hidden at 0.
class CloudOnlyBanner : public QWidget {
    Q_OBJECT
public:
    explicit CloudOnlyBanner(QWidget* parent = nullptr);
    int count() const { return _count; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    static QCoro::Task<void> refreshWith(QPointer<CloudOnlyBanner> self, QPointer<CloudBackupService> cloud);

    QPointer<CloudBackupService> _cloud;
    int _count = 0;
};

class CloudBackupScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* routeName = "/settings/cloud";
    static Route* route();

    explicit CloudBackupScreen(QWidget* parent = nullptr);
    bool connecting() const { return _connecting; }
    // The store whose sign-in waits for the browser, while one does.
    CloudProvider* signingIn() const { return _signingIn; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* notConnected(CloudBackupService* cloud);
    QWidget* connected(CloudBackupService* cloud);
    QWidget* signInWait(CloudProvider* provider);
    static void endSignIn(QPointer<CloudBackupScreen> self);
    static QCoro::Task<void> connectTo(QPointer<CloudBackupScreen> self, CloudProvider* provider);
    static QCoro::Task<void> switchStore(QPointer<CloudBackupScreen> self);
    static QCoro::Task<void> disconnectStore(QPointer<CloudBackupScreen> self);
    static QCoro::Task<void> uploadAll(QPointer<CloudBackupScreen> self);
    static QCoro::Task<void> freeUp(QPointer<CloudBackupScreen> self);

    QPointer<CloudBackupService> _cloud;
    bool _connecting = false;
    CloudProvider* _signingIn = nullptr;
    bool _rebuildPending = false;
    QVBoxLayout* _column = nullptr;
    QWidget* _page = nullptr;
    QWidget* _view = nullptr;
    CloudRestoreSection* _restore = nullptr;
};

} // namespace orvel
