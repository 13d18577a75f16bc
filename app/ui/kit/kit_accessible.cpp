/*
 * Gives custom-painted widgets a role, state, children and press action that assistive tools can
 * read. The setters at the end store marks as properties or helper children on the widget, then
 * call prepare(), which makes sure that Qt serves the widget through the factory here. The
 * resulting KitAccessible reads the marks afresh at each question, so later changes need no new
 * interface. Widgets that paint several entries hand over callbacks, and an ItemsHolder makes one
 * interface per entry from them.
 */
#include "ui/kit/kit_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace orvel::kit {

namespace {

const char* const roleProperty = "orvelAccessibleRole";
const char* const selectedProperty = "orvelAccessibleSelected";
const char* const leafProperty = "orvelAccessibleLeaf";
const char* const offProperty = "orvelAccessibleOff";
const char* const itemsProperty = "orvelAccessibleItems";
// Set by earlier code on headings; counts as the heading role.
const char* const headingProperty = "orvelHeading";

// Carries the press callback as a child of the widget, so it is freed with it; pressOf() finds it
// by its C++ type.
class PressAction : public QObject {
public:
    PressAction(QWidget* owner, std::function<void()> press) : QObject(owner), press(std::move(press))
    {
        setObjectName(QStringLiteral("orvelAccessiblePress"));
    }
    std::function<void()> press;
};

// The painted entries of a widget and their interfaces, made on demand and
// given back to the accessibility cache with the widget.
class ItemsHolder : public QObject {
public:
    ItemsHolder(QWidget* owner, AccessibleItems items) : QObject(owner), items(std::move(items)) {}
    ~ItemsHolder() override
    {
        // The cache owns the registered interfaces, and no QObject stands behind them whose end
        // would remove them, so they are deleted by id here.
        for (QAccessible::Id id : std::as_const(ids)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    // A missing callback or a negative count reads as 0.
    int count() const { return items.count ? std::max(0, items.count()) : 0; }
    QAccessibleInterface* child(int index);

    AccessibleItems items;
    QList<QAccessible::Id> ids;
};

// One painted entry, known by its index alone. Name, rectangle and selection are asked from the
// callbacks each time, and the guarded pointer makes the entry invalid once its holder is replaced
// or destroyed.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(ItemsHolder* holder, int index) : _holder(holder), _index(index) {}

    // Checked against the current count: if it falls from 5 to 3, entries 3 and 4 turn invalid,
    // and become valid again if it grows back.
    bool isValid() const override { return _holder && _index < _holder->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner() ? owner()->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return _holder ? _holder->items.role : QAccessible::NoRole; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name && isValid() ? item().name : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect r = item().rect;
        // The callbacks give rectangles in the widget's coordinates, while accessibility expects
        // screen coordinates.
        return QRect(owner()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = item().selected;
        s.disabled = !owner()->isEnabled();
        s.invisible = !owner()->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base class, so a plain this, passed
        // as void*, would have the wrong address.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        return isValid() && _holder->items.press && owner()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        // Goes through actionNames(), so an entry that is gone, disabled or without a callback
        // ignores the press.
        if (name == pressAction() && !actionNames().isEmpty()) {
            _holder->items.press(_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the holder's constructor takes a widget as its parent.
    QWidget* owner() const { return _holder ? static_cast<QWidget*>(_holder->parent()) : nullptr; }
    // Call only after isValid(), as neither the holder nor the index is checked here.
    AccessibleItem item() const { return _holder->items.item(_index); }

    QPointer<ItemsHolder> _holder;
    int _index;
};

QAccessibleInterface* ItemsHolder::child(int index)
{
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    // Fills the list in order, so ids.at(i) always belongs to entry i: a first request for child 2
    // makes entries 0, 1 and 2. Entries stay when the count falls and are used again later.
    while (ids.size() <= index) {
        ids.append(QAccessible::registerAccessibleInterface(new ItemAccessible(this, int(ids.size()))));
    }
    return QAccessible::accessibleInterface(ids.at(index));
}

// The helper object of type T among widget's children (they carry no
// meta-object of their own, so qobject_cast cannot tell them apart).
template <typename T>
T* helperOf(const QWidget* widget)
{
    // Looks at direct children and returns the first match, so a setter must delete the old helper
    // before it adds a new one.
    for (QObject* child : widget->children()) {
        if (auto* helper = dynamic_cast<T*>(child)) {
            return helper;
        }
    }
    return nullptr;
}

ItemsHolder* itemsOf(const QWidget* widget)
{
    return helperOf<ItemsHolder>(widget);
}

PressAction* pressOf(const QWidget* widget)
{
    return helperOf<PressAction>(widget);
}

// Decides whether the factory takes a widget. A selected mark counts even when it is false,
// because its presence is what is tested. The press action and the enabled mark are not among
// these, so they take effect on a widget that also carries one of the marks listed.
bool marked(const QObject* object)
{
    return object->property(roleProperty).isValid() || object->property(itemsProperty).toBool() ||
           object->property(selectedProperty).isValid() || object->property(leafProperty).toBool() ||
           object->property(headingProperty).toBool();
}

QAccessible::Role roleOf(const QWidget* widget)
{
    // An explicit role comes before the heading mark; with neither, the widget is a plain client
    // area.
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) {
        return QAccessible::Role(role.toInt());
    }
    return widget->property(headingProperty).toBool() ? QAccessible::Heading : QAccessible::Client;
}

class KitAccessible : public QAccessibleWidget {
public:
    explicit KitAccessible(QWidget* widget) : QAccessibleWidget(widget, roleOf(widget)) {}

    // Read again at each call, as the role given to the base class is fixed at construction.
    QAccessible::Role role() const override { return roleOf(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Can only add the disabled state; a widget that is itself disabled stays so whatever the
        // mark says.
        if (widget()->property(offProperty).toBool()) {
            s.disabled = true;
        }
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // An unnamed widget reports no name at all, which skips the base class's own ways of
        // finding one.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return {};
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override
    {
        // The four child methods share one order: painted entries first, then the leaf mark, then
        // the real child widgets. Entries thus hide real children from assistive tools, and the
        // methods must agree or the tree becomes inconsistent.
        if (ItemsHolder* items = itemsOf(widget())) {
            return items->count();
        }
        return leaf() ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        if (ItemsHolder* items = itemsOf(widget())) {
            return items->child(index);
        }
        return leaf() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (ItemsHolder* items = itemsOf(widget())) {
            // Searches the interfaces made so far, which is enough: an entry whose interface was
            // never made cannot be the one asked about.
            for (int i = 0; i < items->ids.size(); ++i) {
                if (QAccessible::accessibleInterface(items->ids.at(i)) == child) {
                    return i;
                }
            }
            return -1;
        }
        return leaf() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (ItemsHolder* items = itemsOf(widget())) {
            const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
            for (int i = 0; i < items->count(); ++i) {
                // Where rectangles overlap, the entry with the lowest index wins.
                if (items->items.item(i).rect.contains(local)) {
                    return items->child(i);
                }
            }
            return nullptr;
        }
        return leaf() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressOf(widget()) && widget()->isEnabled() && !widget()->property(offProperty).toBool()) {
            // Put first, ahead of the base class's actions.
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& name) override
    {
        // The name is checked against the current list, so a press on a disabled widget does
        // nothing.
        if (name == pressAction() && actionNames().contains(name)) {
            if (PressAction* action = pressOf(widget()); action && action->press) {
                action->press();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool leaf() const { return widget()->property(leafProperty).toBool(); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && marked(object)) {
        return new KitAccessible(static_cast<QWidget*>(object));
    }
    // Null tells Qt that this factory declines, so unmarked objects get their usual interface.
    return nullptr;
}

// Installs the factory once, and drops an interface Qt made for widget
// before it was marked (setting a widget's name makes one and caches it).
void prepare(QWidget* widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // Asking also creates and caches an interface through the factory, so the mark has to be set
    // before prepare() is called. A cached one of another type is deleted, and the next query then
    // builds a KitAccessible.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<KitAccessible*>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    widget->setProperty(roleProperty, int(role));
    prepare(widget);
}

void setAccessibleSelected(QWidget* widget, bool selected)
{
    const QVariant before = widget->property(selectedProperty);
    widget->setProperty(selectedProperty, selected);
    prepare(widget);
    // Announces real changes only: the first call merely marks the widget, and repeating the same
    // value stays silent. The new value is stored beforehand, so a listener that reads the state
    // on this event gets the current one.
    if (QAccessible::isActive() && before.isValid() && before.toBool() != selected) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessibleItems(QWidget* widget, AccessibleItems items)
{
    // Deleting the old holder also removes its entry interfaces; with no holder yet, deleting null
    // does nothing.
    delete itemsOf(widget);
    new ItemsHolder(widget, std::move(items));
    widget->setProperty(itemsProperty, true);
    prepare(widget);
}

void setAccessibleEnabled(QWidget* widget, bool enabled)
{
    // Stored inverted, so a widget without the property counts as enabled. This changes what is
    // reported and whether the accessible press is offered, not the widget's own enabled state.
    widget->setProperty(offProperty, !enabled);
    prepare(widget);
}

void setAccessibleLeaf(QWidget* widget)
{
    widget->setProperty(leafProperty, true);
    prepare(widget);
}

void setAccessiblePress(QWidget* widget, std::function<void()> press)
{
    // The old action must go first, or pressOf() would keep finding it ahead of the new one.
    delete pressOf(widget);
    new PressAction(widget, std::move(press));
    prepare(widget);
}

} // namespace orvel::kit
