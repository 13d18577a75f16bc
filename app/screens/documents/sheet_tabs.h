#pragma once
// SheetTabs: the strip of a workbook's sheet tabs, 46 high and scrolling
// sideways, one tab per name (72 to 220 wide, the name on one line cut with
// an ellipsis). The selected tab is filled, with a 3-wide accent bar along
// its top and bold text; tapping any tab, the selected one too, calls
// onSelect with its index. Each tab is one accessible button named after its
// sheet. Shared with the sheet editor. Main thread only.
#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace orvel {

class SheetTabs : public QWidget {
    Q_OBJECT
public:
    SheetTabs(QStringList names, int selected, std::function<void(int)> onSelect, QWidget* parent = nullptr);

    const QStringList& names() const { return _names; }
    int selected() const { return _selected; }
    void setSelected(int selected);
    QList<QAbstractButton*> tabs() const { return _tabs; }

    QSize sizeHint() const override;

private:
    QStringList _names;
    int _selected;
    std::function<void(int)> _onSelect;
    QList<QAbstractButton*> _tabs;
};

} // namespace orvel
