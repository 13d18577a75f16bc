#pragma once
// KeptScroll: the scroll positions of a frame's scroll areas across a
// rebuild that replaces them. take() reads them from the frame about to go
// down; restore() gives them to the areas of the frame that replaced it, in
// the same order: at once where the new content is already as long, else as
// soon as its layout makes it so (unless the user scrolls first), so a value
// is not cut to a content that has no height yet. Main thread only.
#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace orvel {

class KeptScroll {
public:
    // The positions in root's scroll areas, none when root is null.
    static KeptScroll take(const QWidget* root);

    // Gives the positions to root's scroll areas.
    void restore(QWidget* root) const;
    bool empty() const { return _values.isEmpty(); }

private:
    static QList<QScrollArea*> areasOf(const QWidget* root);
    static void apply(const QList<QScrollArea*>& areas, const QList<int>& values);

    QList<int> _values;
};

} // namespace orvel
