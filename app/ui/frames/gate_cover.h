#pragma once
// The cover a gate lays over its child while it holds: a layer over the
// whole gate, raised, with the gate's card in the middle of a transparent
// scroll area (a short window still reaches all of it). The child stays
// underneath, disabled, so it takes neither input nor focus. The card takes
// its texts and colours when built, so a change of language or palette
// builds the cover again, once per turn.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orvel {

class GateCover : public QObject {
public:
    // holds: whether the gate holds now; build: the layer (a child of the
    // gate) to show while it does; focus: the object name of what takes the
    // focus in it.
    GateCover(QWidget* gate, QWidget* child, std::function<bool()> holds, std::function<QWidget*()> build,
              QString focus);

    QWidget* layer() const { return _layer; }
    // Removes the layer and, while the gate holds, builds it anew.
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _gate;
    QWidget* _child;
    std::function<bool()> _holds;
    std::function<QWidget*()> _build;
    QString _focus;
    QPointer<QWidget> _layer;
    bool _rebuildQueued = false;
};

// Fills layer with the scroll area, margin away from its edges, and the
// centre between two stretches; place builds the card in the centre and
// adds it to its column.
void fillGateCover(QWidget* layer, int margin, const std::function<void(QWidget* centre, QVBoxLayout* column)>& place);

} // namespace orvel
