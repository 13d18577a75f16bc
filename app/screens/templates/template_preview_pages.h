#pragma once
// Page previews of a template. PendingPages is a list of encoded page images
// that is still being made: it starts pending and ends done (with the pages)
// or failed, once. TemplatePreviewPages shows one: a pulsing placeholder of
// the paper's proportion while pending, the failure notice, or the pages top
// to bottom at the available width. Main thread only.
#include "services/templates/template_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace orvel {

class PendingPages : public QObject {
    Q_OBJECT
public:
    enum class State { pending, done, failed };

    // Awaits making and keeps what it answers; the object may go first.
    static std::shared_ptr<PendingPages> start(QCoro::Task<QList<QByteArray>> making);

    State state() const { return _state; }
    const QList<QByteArray>& pages() const { return _pages; }
    // Completes when the list is done or failed.
    QCoro::Task<void> settled();

signals:
    void settledNow();

private:
    static QCoro::Task<void> await(QPointer<PendingPages> self, QCoro::Task<QList<QByteArray>> making);

    State _state = State::pending;
    QList<QByteArray> _pages;
};

class TemplatePreviewPages : public QWidget {
    Q_OBJECT
public:
    TemplatePreviewPages(std::shared_ptr<PendingPages> pages, TemplatePaper paper, QWidget* parent = nullptr);

    PendingPages::State state() const { return _pages->state(); }
    // The page images on screen (none unless done).
    QList<QWidget*> pageViews() const { return _views; }

private:
    void show();

    std::shared_ptr<PendingPages> _pages;
    TemplatePaper _paper;
    QVBoxLayout* _layout;
    QList<QWidget*> _views;
};

} // namespace orvel
