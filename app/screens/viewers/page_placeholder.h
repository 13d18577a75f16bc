#pragma once
// The grey page that stands for a document or a template page while it is
// prepared: a rounded box of the page's proportion (width over height) in
// the muted surface colour, as wide as it is given and never taller than the
// proportion. The caller sets the vertical size policy.
#include <QWidget>

namespace orvel {

class PagePlaceholder : public QWidget {
    Q_OBJECT
public:
    PagePlaceholder(double aspect, double radius, int hintWidth, QSizePolicy::Policy vertical,
                    QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(width / _aspect); }
    QSize sizeHint() const override { return {_hintWidth, heightForWidth(_hintWidth)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _aspect;
    double _radius;
    int _hintWidth;
};

} // namespace orvel
