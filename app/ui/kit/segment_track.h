#pragma once
// A fully rounded track of equal segments, one per entry in order; the
// selected one is filled. A click on a segment reports its value, also when
// it is already selected. Values are QVariants (any type the screen uses).
#include <QVariant>
#include <QWidget>

#include <functional>

namespace orvel {

class SegmentTrack : public QWidget {
    Q_OBJECT
public:
    using Entries = QList<QPair<QVariant, QString>>;

    SegmentTrack(QVariant selected, Entries entries, std::function<void(QVariant)> onChanged, int height = 40,
                 const QString& accessibleLabel = {}, QWidget* parent = nullptr);

    QRectF segmentRect(int index) const;
    QVariant selected() const { return _selected; }
    // Shows another entry selected (the screen's value changed).
    void setSelected(QVariant selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVariant _selected;
    Entries _entries;
    std::function<void(QVariant)> _onChanged;
    int _height;
};

// A SegmentTrack 40 high.
class ChoiceSegments : public SegmentTrack {
    Q_OBJECT
public:
    ChoiceSegments(QVariant selected, Entries entries, std::function<void(QVariant)> onChanged,
                   QWidget* parent = nullptr)
        : SegmentTrack(std::move(selected), std::move(entries), std::move(onChanged), 40, {}, parent)
    {
    }
};

} // namespace orvel
