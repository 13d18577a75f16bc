#pragma once
// Accessibility of the kit's painted controls. A plain QWidget is announced
// as a client area with no role; these helpers give a widget the role, the
// selected state and the press action its control stands for, read by one
// interface factory that is installed on first use. A widget marked as one
// node is announced alone: the widgets inside it are not.
#include <QAccessible>

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace orvel::kit {

void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// Marks widget as one selectable node, selected or not.
void setAccessibleSelected(QWidget* widget, bool selected);
// Announced as disabled while the widget itself stays enabled (busy).
void setAccessibleEnabled(QWidget* widget, bool enabled);
// Announces widget as one node: its children are left out.
void setAccessibleLeaf(QWidget* widget);
// The action accessibility's press runs (a painted button's tap).
void setAccessiblePress(QWidget* widget, std::function<void()> press);

// One painted entry of a widget that draws several (segments, thumbnails).
struct AccessibleItem {
    QString name;
    QRect rect; // in the widget's coordinates
    bool selected = false;
};
struct AccessibleItems {
    QAccessible::Role role = QAccessible::Button;
    std::function<int()> count;
    std::function<AccessibleItem(int)> item;
    std::function<void(int)> press;
};
// Announces widget's painted entries as its children, each with its role,
// name, place and selected state; pressing one runs press with its index.
void setAccessibleItems(QWidget* widget, AccessibleItems items);

} // namespace orvel::kit
