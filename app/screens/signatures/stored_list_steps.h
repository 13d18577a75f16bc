#pragma once
// The two steps the screens listing a store's entries share (the signature
// vault and the signing templates): loading the list, and running one change
// at a time. Screen names its members; each step checks the screen is still
// there after every wait. Main thread only.
#include "ui/dialogs/dialogs.h"

#include <QCoroTask>
#include <QDebug>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace orvel {

// Lists into self->*items; a failure keeps what was listed before, and sets
// self->*failed only when nothing ever was. The caller shows the outcome.
template <typename Screen, typename Item>
QCoro::Task<void> loadStoredList(QPointer<Screen> self, std::optional<QList<Item>> Screen::*items, bool Screen::*failed,
                                 std::function<QCoro::Task<QList<Item>>()> list, QString what)
{
    if (!self) {
        co_return;
    }
    try {
        QCoro::Task<QList<Item>> listing = list();
        QList<Item> listed = co_await std::move(listing);
        if (!self) {
            co_return;
        }
        (*self).*items = std::move(listed);
        (*self).*failed = false;
    } catch (const std::exception& error) {
        qDebug().noquote() << what + QStringLiteral(" not loaded: ") + QString::fromUtf8(error.what());
        if (!self) {
            co_return;
        }
        if (!((*self).*items)) {
            (*self).*failed = true;
        }
    }
}

// loadStoredList, then (self->*show)() while the screen is still there.
template <typename Screen, typename Item>
QCoro::Task<void> loadAndShowStoredList(QPointer<Screen> self, std::optional<QList<Item>> Screen::*items,
                                        bool Screen::*failed, std::function<QCoro::Task<QList<Item>>()> list,
                                        QString what, void (Screen::*show)())
{
    QCoro::Task<void> loading = loadStoredList<Screen, Item>(self, items, failed, std::move(list), std::move(what));
    co_await std::move(loading);
    if (self) {
        ((*self).*show)();
    }
}

// Runs change unless one runs already (self->*busy); a failure shows its
// error dialog. True when change reported a change and the screen is still there.
template <typename Screen>
QCoro::Task<bool> runStoredChange(QPointer<Screen> self, bool Screen::*busy, std::function<QCoro::Task<bool>()> change)
{
    if (!self || (*self).*busy) {
        co_return false;
    }
    (*self).*busy = true;
    bool changed = false;
    std::exception_ptr error;
    try {
        QCoro::Task<bool> running = change();
        changed = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        QCoro::Task<void> telling = showErrorDialog(self.data(), error);
        co_await std::move(telling);
    }
    if (!self) {
        co_return false;
    }
    (*self).*busy = false;
    co_return changed;
}

} // namespace orvel
