#pragma once
// The room around a page shown whole: its one child, the page, is laid out
// centred at the page's aspect (width ÷ height) inside a margin. Expands to
// the space it is given.
#include <QWidget>

namespace orvel {

class SignaturePageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultAspect = 1 / 1.414;

    SignaturePageFrame(QWidget* page, int margin, QWidget* parent = nullptr);
    void setAspect(double aspect);
    double aspect() const { return _aspect; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* _page;
    int _margin;
    double _aspect = defaultAspect;
};

} // namespace orvel
