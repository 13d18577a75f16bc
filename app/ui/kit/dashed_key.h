#pragma once
// A full-width key 44 high for adding something: a dashed rounded outline
// (radius 14, dashes 4 long every 8) in the quiet colour, no fill, and the
// label upper-cased and centred in the monospaced style of size 12; in the
// body colour when tappable, else quiet. Announced as a button labelled with
// the label, enabled exactly when tappable.
#include <QAbstractButton>

#include <functional>

namespace orvel {

class DashedKey : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int keyHeight = 44;

    explicit DashedKey(const QString& label, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
