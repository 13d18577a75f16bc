#pragma once
// ViewerLoadFrame: the waiting page of the viewers that load before they
// show (a conversion, a background parse). It lays its screen out as a stack
// whose first page is the title bar over OfficeLoading (its slow hint once
// the slow timer fires, Cancel pops the screen) or OfficeError (with retry and
// the file's viewer actions); the screen's viewer, once built, becomes the
// stack's current page. The frame is a child of its screen. Main thread only.
#include "core/document_type.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class QStackedLayout;
class QTimer;
class QWidget;

namespace orvel {

class ViewerTitleBar;

class ViewerLoadFrame : public QObject {
    Q_OBJECT
public:
    // retry runs when the error's retry is pressed; slides picks the deck's loading art.
    ViewerLoadFrame(QWidget* screen, QString file, DocumentType type, bool slides, int slowAfterMs,
                    std::function<void()> retry);

    // Shows the loading state afresh and starts the slow timer.
    void wait();
    // Stops the slow timer; the load ended either way.
    void settle();
    void fail(std::exception_ptr error);
    // Adds viewer to the stack and shows it; drop() removes and deletes it later.
    void show(QWidget* viewer);
    void drop(QWidget* viewer);

    bool slow() const { return _slow; }
    std::exception_ptr error() const { return _error; }
    ViewerTitleBar* titleBar() const { return _bar; }
    QWidget* stateView() const { return _state; }

private:
    void showState();

    QWidget* _screen;
    QString _file;
    DocumentType _type;
    bool _slides;
    std::function<void()> _retry;
    std::exception_ptr _error;
    bool _slow = false;
    QTimer* _slowTimer;
    QStackedLayout* _stack;
    QWidget* _waiting;
    ViewerTitleBar* _bar;
    QWidget* _state = nullptr;
};

} // namespace orvel
