#pragma once
// The layer shown over the window's content while files are dragged over it:
// the surface at 86 % opacity and, centred, a rounded accent-bordered box
// with a download icon and "Drop a file to open it". Pointer events pass
// through it.
#include <QWidget>

namespace orvel {

class DropHint : public QWidget {
    Q_OBJECT
public:
    explicit DropHint(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
