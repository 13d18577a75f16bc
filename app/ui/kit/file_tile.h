#pragma once
// A tappable row with corners of radius 20: the file's thumbnail (48), its
// base name and a trailing control.
#include <QWidget>

#include <functional>

namespace orvel {

class FileTile : public QWidget {
    Q_OBJECT
public:
    FileTile(const QString& file, std::function<void()> onTap, QWidget* trailing = nullptr, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onTap;
};

} // namespace orvel
