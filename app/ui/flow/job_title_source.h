#pragma once
// A view that names the job its screen runs (a tool's scaffold is one).
// BusyState takes the title of the first one in its screen, the screen itself
// first and then depth first in child order, as the job's default title, so
// the flow needs no knowledge of the views that carry it.
#include <QString>
#include <QWidget>

namespace orvel {

class JobTitleSource : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QString jobTitle() const = 0;
};

} // namespace orvel
