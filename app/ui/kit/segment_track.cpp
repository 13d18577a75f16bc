/*
 * Draws a row of equal segments and reports clicks through a callback. Painting, hit testing and
 * the accessible items share segmentRect, so a change to the geometry moves all three together. A
 * click or an accessible press hands the entry's value to _onChanged and leaves _selected alone:
 * the highlight moves when the owner answers with setSelected, which stores the value and
 * repaints.
 */
#include "ui/kit/segment_track.h"

#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orvel {

namespace {
constexpr double trackInset = 4, gap = 6;
// The smallest a label shrinks to so that its words stay whole.
constexpr double minimumLabelSize = 9;
}

SegmentTrack::SegmentTrack(QVariant selected, Entries entries, std::function<void(QVariant)> onChanged, int height,
                           const QString& accessibleLabel, QWidget* parent)
    : QWidget(parent), _selected(std::move(selected)), _entries(std::move(entries)), _onChanged(std::move(onChanged)),
      _height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleLabel);
    setCursor(Qt::PointingHandCursor);
    kit::setAccessibleRole(this, QAccessible::Grouping);
    kit::AccessibleItems items;
    items.count = [this] { return int(_entries.size()); };
    items.item = [this](int i) {
        return kit::AccessibleItem{_entries[i].second, segmentRect(i).toAlignedRect(), _entries[i].first == _selected};
    };
    items.press = [this](int i) {
        if (_onChanged) {
            _onChanged(_entries[i].first);
        }
    };
    kit::setAccessibleItems(this, std::move(items));
}

QSize SegmentTrack::sizeHint() const
{
    return {320, _height + int(2 * trackInset)};
}

QRectF SegmentTrack::segmentRect(int index) const
{
    // Counting at least one segment keeps the division below from dividing by zero when there are
    // no entries.
    const int n = std::max<int>(1, int(_entries.size()));
    // At width 320 with three entries this gives (320 - 8 - 12) / 3 = 100, so the segments start
    // at x 4, 110 and 216.
    const double w = (width() - 2 * trackInset - gap * (n - 1)) / n;
    // Right to left, entry 0 takes the rightmost place; of three entries, index 0 becomes visual
    // 2.
    const int visual = layoutDirection() == Qt::RightToLeft ? n - 1 - index : index;
    return {trackInset + visual * (w + gap), trackInset, w, height() - 2 * trackInset};
}

void SegmentTrack::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    kit::paintBox(p, rect(), 999, r.surface, r.rule, kit::borderWidth(this));
    for (int i = 0; i < _entries.size(); ++i) {
        const QRectF seg = segmentRect(i);
        const bool on = _entries[i].first == _selected;
        if (on) {
            kit::paintBox(p, seg, 999, r.selection, {}, 0);
        }
        MonoStyleOptions o;
        o.size = 12;
        o.letterSpacing = 0.2;
        o.weight = on ? 700 : 500;
        o.color = on ? r.selectedText : r.quiet;
        const QRectF room = seg.adjusted(8, 0, -8, 0);
        const QString label = kit::upperCased(this, _entries[i].second);
        // A word wider than its segment would break inside ("SYSTEMOW" over
        // "Y"): the label's letters shrink until its longest word fits.
        TextStyle style = monoStyle(this, o);
        const QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto widest = [&] {
            double most = 0;
            for (const QString& word : words) {
                most = std::max(most, kit::textWidth(style, word));
            }
            return most;
        };
        // widest reads style by reference, so each pass measures at the reduced size. From 12 the
        // loop takes at most six steps down to 9; a word still too wide at 9 is drawn as it is.
        while (style.size > minimumLabelSize && widest() > room.width()) {
            style.size -= 0.5;
        }
        kit::drawText(p, room, label, style, Qt::AlignCenter, 2);
    }
}

void SegmentTrack::setSelected(QVariant selected)
{
    _selected = std::move(selected);
    update();
}

void SegmentTrack::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < _entries.size(); ++i) {
        // Clicks on the inset or in a gap between segments match no rectangle and report nothing.
        if (segmentRect(i).contains(event->position()) && _onChanged) {
            _onChanged(_entries[i].first);
            return;
        }
    }
}

} // namespace orvel
