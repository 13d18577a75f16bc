#pragma once
// Routes the files other programs hand to Orvel, around the onboarding gate
// and the shell: one file opens as a document (with its tab, as the current
// file, as a dropped file does), several go back to the desk
// and the share-in sheet, which suggests a tool for them. Files that could
// not be taken are counted and named once in a notice.
#include "ui/kit/pass_through_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

namespace orvel {

class IncomingShares : public PassThroughFrame {
    Q_OBJECT
public:
    explicit IncomingShares(QWidget* child, QWidget* parent = nullptr);

    // What the service hands over; public for the platform side and tests.
    void onFiles(QStringList files);
    void onFailed(int count);

signals:
    // After a batch was routed (opened, or its sheet shown).
    void routed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One file opens as a document through the workspace's openFile (openWorkspaceFile); an
    // editable one through Orvel's copy.
    static QCoro::Task<void> openOne(QPointer<IncomingShares> self, QString file);
    static QCoro::Task<void> backToDesk(QPointer<IncomingShares> self, QStringList files);
    void flushFailed();

    int _failed = 0;
    bool _busy = false;
    bool _started = false;
};

// The bottom sheet for files shared in: a heading, a button per suggestion,
// "Just save", and a hint when a tool is offered.
void showShareInSheet(QPointer<QWidget> context, QStringList files);

} // namespace orvel
