/*
 * Shows one file as a button whose thumbnail and text lines are child widgets, while the hover
 * background and the check box are painted by the row itself. The constructor reads the file's
 * facts and sets a margin that leaves room for the box; paintEvent then draws into that room from
 * the button's checked state.
 */
#include "ui/scaffold/recent_row.h"

#include "core/current_l10n.h"
#include "core/formatters.h"
#include "l10n/joined_line.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

namespace {
constexpr int boxSize = 20, boxRoom = 32, minHeight = 52;
} // namespace

// Size and age are read from disk once, here, so a row does not follow later changes to its file.
// A file that is gone counts as 0 bytes.
RecentRow::RecentRow(const QString& file, bool multiple, QWidget* parent)
    : QAbstractButton(parent), _file(file), _multiple(multiple)
{
    setObjectName(QStringLiteral("recent-row"));
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setCheckable(multiple);
    setMinimumHeight(minHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QFileInfo info(file);
    // Only the last extension is cut: "report.v2.pdf" shows as "report.v2". A name such as
    // ".profile" has nothing before its dot, so it is shown whole.
    const QString name = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString size = formatBytes(info.size());
    const auto l10n = currentL10n();
    _facts = l10n::joinIsolated(l10n->localeCode(), {size, l10n::words(shortAgo(*l10n, info.lastModified()))},
                                QStringLiteral(" · "));
    setText(name);
    setAccessibleName(name + QStringLiteral(", ") + size);

    // With several files allowed the first margin is 8 + 32 = 40 instead of 8, the room paintEvent
    // needs for the check box.
    auto* row = kit::row(this, {multiple ? 8 + boxRoom : 8, 6, 8, 6}, 12);
    auto* thumb = new FileThumb(file, 40);
    auto* lines = new QWidget;
    auto* column = kit::column(lines, {}, 2);
    auto* title = new KitLabel(name, kit::bodyStyle);
    title->setObjectName(QStringLiteral("recent-row-name"));
    auto* facts = new KitLabel(_facts, kit::smallStyle);
    facts->setObjectName(QStringLiteral("recent-row-facts"));
    column->addWidget(title);
    column->addWidget(facts);
    row->addWidget(thumb);
    row->addWidget(lines, 1);
    // The row takes every click itself.
    for (QWidget* part :
         {static_cast<QWidget*>(thumb), lines, static_cast<QWidget*>(title), static_cast<QWidget*>(facts)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void RecentRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    if (underMouse() && isEnabled()) {
        kit::paintBox(p, rect(), kit::radius(this, 20), r.canvas, {}, 0);
    }
    if (!_multiple) {
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Centres the 20 wide box in its 32 wide room: left to right it starts at 8 + 6 = 14. Right to
    // left in a row 300 wide it starts at 300 - 8 - 32 + 6 = 266 and ends at 286, again 14 from
    // the edge.
    const double left = rtl ? width() - 8 - boxRoom + (boxRoom - boxSize) / 2.0 : 8 + (boxRoom - boxSize) / 2.0;
    const QRectF box(left, (height() - boxSize) / 2.0, boxSize, boxSize);
    const OrvelColors& colors = kit::colorsFor(this);
    if (isChecked()) {
        kit::paintBox(p, box, 4, colors.accent, {}, 0);
        paintKitIcon(p, KitIcon::check, box.adjusted(2, 2, -2, -2), colors.onAccent);
    } else {
        kit::paintBox(p, box.adjusted(1, 1, -1, -1), 3, Qt::transparent, r.quiet, 2);
    }
}

} // namespace orvel
