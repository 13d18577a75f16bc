/*
 * Keeps one process-wide list of holders and asks those with pending work in the order they were
 * added. Owners need not sign off: destroying one empties its QPointer, and the next call here
 * drops the entry.
 */
#include "ui/frames/unsaved_work.h"

#include <QList>
#include <QPointer>

namespace orvel {

namespace {

struct UnsavedHolder {
    QPointer<QObject> owner;
    std::function<bool()> pending;
    std::function<QCoro::Task<void>()> settle;
};

QList<UnsavedHolder>& unsavedHolders()
{
    static QList<UnsavedHolder> holders;
    return holders;
}

void dropGoneHolders()
{
    unsavedHolders().removeIf([](const UnsavedHolder& holder) { return !holder.owner; });
}

} // namespace

void UnsavedWork::add(QObject* owner, std::function<bool()> pending, std::function<QCoro::Task<void>()> settle)
{
    dropGoneHolders();
    unsavedHolders().append(UnsavedHolder{owner, std::move(pending), std::move(settle)});
}

bool UnsavedWork::anyPending()
{
    dropGoneHolders();
    for (const UnsavedHolder& holder : unsavedHolders()) {
        if (holder.owner && holder.pending && holder.pending()) {
            return true;
        }
    }
    return false;
}

QCoro::Task<void> UnsavedWork::settleAll()
{
    dropGoneHolders();
    // A copy: holders may come and go while a question waits.
    const QList<UnsavedHolder> holders = unsavedHolders();
    for (const UnsavedHolder& holder : holders) {
        // Tested when the holder's turn comes, not up front: during an earlier question the owner
        // may have gone or its work may have been saved.
        if (!holder.owner || !holder.pending || !holder.pending() || !holder.settle) {
            continue;
        }
        auto settling = holder.settle();
        co_await settling;
    }
}

} // namespace orvel
