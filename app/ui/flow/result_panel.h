#pragma once
// ResultPanel: a tool screen's result, placed in its content when it has
// one. Inside a DoneScope it shows nothing and hands its request to the scope
// (at the end of the current turn, and again after every setRequest); its end
// withdraws the request unless another panel registered since. Without a
// scope it shows a DoneSheet of its request in place.
#include "ui/flow/done_request.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/done_sheet.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvel {

class DoneSheet;

class ResultPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResultPanel(DoneRequest request, QWidget* parent = nullptr);
    ~ResultPanel() override;

    const DoneRequest& request() const { return _request; }
    void setRequest(DoneRequest request);
    DoneScope* host() const { return _host; }
    // The sheet shown in place when there is no scope.
    DoneSheet* sheet() const { return _sheet; }
    quint64 owner() const { return _owner; }

protected:
    bool event(QEvent* event) override;

private:
    void findHost();
    void registerLater();

    DoneRequest _request;
    quint64 _owner;
    QPointer<DoneScope> _host;
    QPointer<DoneSheet> _sheet;
    QVBoxLayout* _layout;
    bool _looked = false;
};

} // namespace orvel
