/*
 * Switches a screen between a waiting page and its viewer in one stack. wait() begins a load,
 * fail() puts an error in the loading view's place, and show() brings the viewer forward while the
 * waiting page stays in the stack. showState() chooses what to build from _error and _slow, so
 * both are set before it runs. fail() and show() leave the slow timer alone; settle() is the call
 * that ends it.
 */
#include "screens/viewers/viewer_load_frame.h"

#include "screens/viewers/office_error.h"
#include "screens/viewers/office_loading.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/kit/box_layout.h"
#include "ui/navigation/navigator.h"

#include <QFileInfo>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

ViewerLoadFrame::ViewerLoadFrame(QWidget* screen, QString file, DocumentType type, bool slides, int slowAfterMs,
                                 std::function<void()> retry)
    : QObject(screen), _screen(screen), _file(std::move(file)), _type(type), _slides(slides), _retry(std::move(retry)),
      _slowTimer(new QTimer(this))
{
    _slowTimer->setSingleShot(true);
    _slowTimer->setInterval(slowAfterMs);
    connect(_slowTimer, &QTimer::timeout, this, [this] {
        _slow = true;
        // The state may be an error view by now; the cast then gives null and only the flag
        // changes.
        if (auto* loading = qobject_cast<OfficeLoading*>(_state)) {
            loading->setSlow(true);
        }
    });
    _stack = new QStackedLayout(screen);
    _waiting = new QWidget;
    auto* column = kit::column(_waiting, {}, 0);
    _bar = new ViewerTitleBar(QFileInfo(_file).fileName());
    column->addWidget(_bar);
    _stack->addWidget(_waiting);
}

void ViewerLoadFrame::wait()
{
    _slowTimer->stop();
    _error = nullptr;
    _slow = false;
    showState();
    _slowTimer->start();
}

void ViewerLoadFrame::settle()
{
    _slowTimer->stop();
}

void ViewerLoadFrame::fail(std::exception_ptr error)
{
    _error = std::move(error);
    showState();
}

void ViewerLoadFrame::show(QWidget* viewer)
{
    _stack->addWidget(viewer);
    _stack->setCurrentWidget(viewer);
}

void ViewerLoadFrame::drop(QWidget* viewer)
{
    // removeWidget() takes the viewer out of the stack but does not delete it. deleteLater() waits
    // for the event loop, so the viewer can finish a handler that led here.
    _stack->removeWidget(viewer);
    viewer->deleteLater();
}

void ViewerLoadFrame::showState()
{
    // Deleting the old view also takes it out of the column, so one state view at a time stands
    // under the title bar.
    delete _state;
    QPointer<ViewerLoadFrame> self(this);
    if (_error) {
        _state = new OfficeError(_error, _file, [self] {
            if (self) {
                self->_retry();
            }
        });
        _bar->setActions(viewerActions(_screen, _file, _type));
    } else {
        QPointer<QWidget> screen(_screen);
        _state = new OfficeLoading(_file, _slides, _slow, [screen] {
            if (screen) {
                popPageIfCurrent(screen);
            }
        });
        _bar->setActions({});
    }
    static_cast<QVBoxLayout*>(_waiting->layout())->addWidget(_state, 1);
    _stack->setCurrentWidget(_waiting);
}

} // namespace orvel
