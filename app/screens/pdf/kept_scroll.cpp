#include "screens/pdf/kept_scroll.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace orvel {

namespace {

// The target of a bar still waiting for its content, while it waits.
const char* const pendingValue = "orvelKeptScroll";
// The name of a frame's LaterRestore while it waits.
const QString laterName = QStringLiteral("orvelKeptScrollLater");

// Gives the positions once a frame that builds its content when first laid
// out (as the tool scaffold does) has been: after its first resize.
class LaterRestore : public QObject {
public:
    LaterRestore(QWidget* root, QList<int> values, std::function<void()> restore)
        : QObject(root), values(std::move(values)), _restore(std::move(restore))
    {
        setObjectName(laterName);
        root->installEventFilter(this);
    }

    // What a frame taken down before it was laid out still has to give.
    const QList<int> values;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && !_queued) {
            _queued = true;
            // The frame builds in its own resize handler, which runs after this filter.
            QTimer::singleShot(0, this, [this] {
                setObjectName(QString());
                _restore();
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _restore;
    bool _queued = false;
};

} // namespace

QList<QScrollArea*> KeptScroll::areasOf(const QWidget* root)
{
    return root ? root->findChildren<QScrollArea*>() : QList<QScrollArea*>();
}

KeptScroll KeptScroll::take(const QWidget* root)
{
    KeptScroll kept;
    // A frame built again before it was first laid out hands on what it was given.
    if (const QObject* pending = root ? root->findChild<QObject*>(laterName, Qt::FindDirectChildrenOnly) : nullptr) {
        kept._values = static_cast<const LaterRestore*>(pending)->values;
        return kept;
    }
    for (const QScrollArea* area : areasOf(root)) {
        const QScrollBar* bar = area->verticalScrollBar();
        const QVariant waiting = bar->property(pendingValue);
        kept._values << (waiting.isValid() ? waiting.toInt() : bar->value());
    }
    return kept;
}

void KeptScroll::apply(const QList<QScrollArea*>& areas, const QList<int>& values)
{
    for (int i = 0; i < int(areas.size()) && i < int(values.size()); ++i) {
        QScrollBar* bar = areas[i]->verticalScrollBar();
        const int value = values[i];
        if (value <= bar->maximum()) {
            bar->setValue(value);
            continue;
        }
        // The new content is laid out in later turns: the position is given
        // once the range holds it, unless the user scrolls first.
        bar->setValue(value);
        bar->setProperty(pendingValue, value);
        auto* reached = new QObject(bar);
        const auto done = [bar, reached] {
            bar->setProperty(pendingValue, QVariant());
            reached->deleteLater();
        };
        QObject::connect(bar, &QScrollBar::rangeChanged, reached, [bar, value, done](int, int maximum) {
            if (value <= maximum) {
                bar->setValue(value);
                done();
            }
        });
        QObject::connect(bar, &QScrollBar::actionTriggered, reached, done);
    }
}

void KeptScroll::restore(QWidget* root) const
{
    if (!root || _values.isEmpty()) {
        return;
    }
    const QList<QScrollArea*> areas = areasOf(root);
    if (!areas.isEmpty()) {
        apply(areas, _values);
        return;
    }
    QPointer<QWidget> guard(root);
    new LaterRestore(root, _values, [guard, values = _values] {
        if (guard) {
            apply(areasOf(guard), values);
        }
    });
}

} // namespace orvel
