#pragma once
// The outermost gate around the routes. After its first frame, and whenever
// the application becomes active again, it asks the backend whether this
// version is still supported. While an update is required it lays the
// update-required screen over everything: the open screens stay underneath
// (an editor keeps its edits) but take neither input nor focus. Before the
// screen comes up, every editor with unsaved changes asks its
// save-or-discard question. An unanswered check never changes what is
// shown; a requirement stays until the backend answers without one.
//
// This desktop does not update itself: the screen offers the download page
// (the backend's store address, else the maker's page), and opens it only
// when it is an https address on the maker's domain.
#include "services/platform/update_service.h"
#include "ui/frames/gate_cover.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace orvel {

class UpdateRequiredScreen : public QWidget {
    Q_OBJECT
public:
    // storeUrl: where the backend said the update is; the maker's download page when none.
    explicit UpdateRequiredScreen(std::optional<QUrl> storeUrl, QWidget* parent = nullptr);

    // The address "Download from the website" opens.
    QString storeAddress() const;

    // Opens the store address in the browser when it is on the maker's
    // domain; says so with a notice when it cannot be opened.
    static QCoro::Task<void> openStore(QPointer<UpdateRequiredScreen> self);

signals:
    // After each attempt to open the store; opened says whether it went.
    void storeOpened(bool opened);

private:
    std::optional<QUrl> _storeUrl;
};

class UpdateGate : public QWidget {
    Q_OBJECT
public:
    explicit UpdateGate(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

    const std::optional<UpdateRequirement>& requirement() const { return _requirement; }
    // The update-required screen's layer while an update is required, else none.
    QWidget* layer() const { return _cover->layer(); }
    bool checking() const { return _checking; }
    // The check after the first frame has started.
    bool checkedOnce() const { return _checkedOnce; }

    // Asks the backend; nothing while a check runs.
    QCoro::Task<void> check();

signals:
    // After every check that changed what is shown.
    void changed();
    void checked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildLayer();

    QWidget* _child;
    GateCover* _cover;
    std::optional<UpdateRequirement> _requirement;
    bool _checking = false;
    bool _started = false;
    // The check after the first frame has started.
    bool _checkedOnce = false;
};

} // namespace orvel
