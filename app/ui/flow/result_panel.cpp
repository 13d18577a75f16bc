/*
 * Hands a finished request either to the DoneScope above or to a sheet of the panel's own. Parent
 * changes and the first show look for the scope; registering waits for a zero timer, and the sheet
 * is made only when a show finds no scope.
 */
#include "ui/flow/result_panel.h"

#include "ui/flow/done_scope.h"
#include "ui/flow/done_sheet.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {
quint64 nextOwner()
{
    static quint64 next = 0;
    return ++next;
}
} // namespace

ResultPanel::ResultPanel(DoneRequest request, QWidget* parent)
    : QWidget(parent), _request(std::move(request)), _owner(nextOwner()), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ResultPanel"));
    _layout->setContentsMargins(0, 0, 0, 0);
}

ResultPanel::~ResultPanel()
{
    if (_host) {
        _host->unregisterRequest(_owner);
    }
}

bool ResultPanel::event(QEvent* event)
{
    // A parent change looks again each time, as it may lead under another scope; a show looks only
    // if no earlier look had a parent.
    if (event->type() == QEvent::ParentChange || (event->type() == QEvent::Show && !_looked)) {
        findHost();
    }
    if (event->type() == QEvent::Show && !_host && !_sheet) {
        // No scope above: the sheet shows in place, made once the panel shows.
        _sheet = new DoneSheet(_request, {}, this);
        _layout->addWidget(_sheet);
    }
    return QWidget::event(event);
}

void ResultPanel::setRequest(DoneRequest request)
{
    _request = std::move(request);
    if (_sheet) {
        _sheet->setRequest(_request);
    }
    registerLater();
}

void ResultPanel::findHost()
{
    DoneScope* host = DoneScope::maybeOf(this);
    _looked = parentWidget() != nullptr;
    if (host != _host && _host) {
        _host->unregisterRequest(_owner);
    }
    _host = host;
    if (_host) {
        if (_sheet) {
            _sheet->deleteLater();
            _sheet = nullptr;
        }
        registerLater();
    }
}

void ResultPanel::registerLater()
{
    // _host and _request are read when the timer fires, so two setRequest calls in one turn both
    // register the later request.
    QPointer<ResultPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->_host) {
            self->_host->registerRequest(self->_owner, self->_request);
        }
    });
}

} // namespace orvel
