#pragma once
// A frame that wraps one child and adds nothing yet: the gates and frames of
// the root view whose own behaviour comes with their subsystems start as
// these, so the view tree already has its final shape.
#include <QVBoxLayout>
#include <QWidget>

namespace orvel {

class PassThroughFrame : public QWidget {
    Q_OBJECT
public:
    PassThroughFrame(const QString& name, QWidget* child, QWidget* parent = nullptr) : QWidget(parent), _child(child)
    {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(child);
    }
    QWidget* child() const { return _child; }

private:
    QWidget* _child;
};

} // namespace orvel
