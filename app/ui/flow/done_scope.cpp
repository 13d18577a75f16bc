#include "ui/flow/done_scope.h"

#include "ui/flow/done_sheet.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {
const char* const scopeMarker = "orvelDoneScope";
}

DoneScope::DoneScope(QWidget* child, DoneScopeOptions options, QWidget* parent)
    : QWidget(parent), _child(child), _options(std::move(options)), _layout(new QVBoxLayout(this)),
      _dismissed(_options.dismissed)
{
    setProperty(scopeMarker, true);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(12);
    if (child) {
        _layout->addWidget(child, 1);
    }
    // Escape anywhere in the page closes a sheet that can be closed, as its
    // back-to-options button does.
    _escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    _escape->setContext(Qt::WidgetWithChildrenShortcut);
    _escape->setEnabled(false);
    connect(_escape, &QShortcut::activated, this, [this] {
        if (_sheet && _sheet->options().onDismiss) {
            _sheet->options().onDismiss();
        }
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now || isAncestorOf(now) || now == _focusPushedTo) {
            return;
        }
        const bool pushed = old && isAncestorOf(old) && (!old->isEnabled() || !old->isVisible());
        _focusPushedTo = pushed ? now : nullptr;
    });
    refresh();
}

DoneScope::~DoneScope()
{
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

DoneScope* DoneScope::maybeOf(const QWidget* widget)
{
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->property(scopeMarker).toBool()) {
            return qobject_cast<DoneScope*>(const_cast<QWidget*>(w));
        }
    }
    return nullptr;
}

void DoneScope::registerRequest(quint64 owner, DoneRequest request)
{
    _owner = owner;
    _registered = std::move(request);
    refresh();
}

void DoneScope::unregisterRequest(quint64 owner)
{
    QPointer<DoneScope> self(this);
    QTimer::singleShot(0, this, [self, owner] {
        if (self && self->_owner == owner && self->_registered) {
            self->_owner = 0;
            self->_registered.reset();
            self->refresh();
        }
    });
}

void DoneScope::setInputs(QStringList inputs)
{
    _options.inputs = std::move(inputs);
}

void DoneScope::setRequest(std::optional<DoneRequest> request)
{
    _options.request = std::move(request);
    refresh();
}

void DoneScope::setInFlow(bool inFlow)
{
    if (inFlow == _options.inFlow) {
        return;
    }
    _options.inFlow = inFlow;
    if (_sheet) {
        DoneSheet* old = _sheet;
        _sheet = nullptr;
        old->hide();
        old->deleteLater();
        refresh();
    }
}

void DoneScope::refresh()
{
    const std::optional<DoneRequest>& request = _options.request ? _options.request : _registered;
    const bool show = request && !request->outputs.isEmpty() && request->key() != _dismissed;
    _escape->setEnabled(show);
    if (!show) {
        if (_sheet) {
            DoneSheet* gone = _sheet;
            _sheet = nullptr;
            if (_options.builder) {
                _options.builder(this, nullptr);
            }
            gone->hide();
            gone->deleteLater();
        }
        return;
    }
    if (_sheet && _sheet->request().key() == request->key()) {
        _sheet->setRequest(*request);
        return;
    }
    if (_sheet) {
        _sheet->hide();
        _sheet->deleteLater();
    }
    DoneSheetOptions sheetOptions;
    sheetOptions.toolId = _options.toolId;
    sheetOptions.inputs = _options.inputs;
    sheetOptions.compact = !_options.inFlow;
    const QString key = request->key();
    QPointer<DoneScope> self(this);
    sheetOptions.onDismiss = [self, key] {
        if (self) {
            self->_dismissed = key;
            self->refresh();
        }
    };
    // The controls the sheet takes the place of may hold the focus, or have
    // lost it while the page was busy and disabled (to the frame's search
    // field, the rail, nowhere): the sheet takes it, so that the keys
    // (Escape) reach the page. A field the user chose to type in elsewhere,
    // or another window, keeps it.
    const QWidget* focus = QApplication::focusWidget();
    const bool keptElsewhere = focus && !isAncestorOf(focus) && focus != _focusPushedTo
        && (focus->window() != window() || focus->testAttribute(Qt::WA_InputMethodEnabled));
    const bool takesFocus = !keptElsewhere;
    _sheet = new DoneSheet(*request, sheetOptions, this);
    if (_options.builder) {
        _options.builder(this, _sheet);
    } else {
        _layout->insertWidget(0, _sheet);
    }
    if (!takesFocus) {
        return;
    }
    // A sheet laid out into a shown page is shown by a queued call of its
    // layout, and a busy page may be hidden while it is rebuilt, so the focus
    // is given now and once more after that, to a page that shows.
    QPointer<DoneSheet> sheet(_sheet);
    const auto focusSheet = [self, sheet] {
        const QWidget* after = QApplication::focusWidget();
        if (self && sheet && self->_sheet == sheet && self->isVisible()
            && (!after || !self->isAncestorOf(after) || !after->isVisible())) {
            sheet->setFocus(Qt::OtherFocusReason);
        }
    };
    focusSheet();
    QMetaObject::invokeMethod(this, focusSheet, Qt::QueuedConnection);
}

} // namespace orvel
