#pragma once
// DoneScope: where a tool screen's result is shown. The ResultPanel inside
// the scope's child hands its request to the scope (the latest registration
// wins; an earlier panel's end never clears a later one), and the scope shows
// a DoneSheet for it, unless its outputs are empty or the user dismissed that
// same result ("Back to options"): a result with other outputs shows again.
// A request given to the scope directly wins over a registered one. The sheet
// is placed by the builder (by default above the child); a repeated identical
// result keeps its sheet, a new one gets a fresh sheet. Main thread only.
#include "models/tool_id.h"
#include "ui/flow/done_request.h"
#include "ui/flow/done_sheet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QShortcut;
class QVBoxLayout;

namespace orvel {

class DoneScope;
class DoneSheet;

struct DoneScopeOptions {
    std::optional<ToolId> toolId;
    QStringList inputs;
    std::optional<DoneRequest> request;
    // The key of a result already dismissed, whose sheet is not shown.
    std::optional<QString> dismissed;
    // Inside the scrolling content (small windows): the sheet is not compact.
    bool inFlow = false;
    // Places sheet (none when no sheet is to be shown).
    std::function<void(DoneScope* scope, DoneSheet* sheet)> builder;
};

class DoneScope : public QWidget {
    Q_OBJECT
public:
    DoneScope(QWidget* child, DoneScopeOptions options = {}, QWidget* parent = nullptr);
    // The panels inside unregister as they go, so they go while the scope is
    // still whole, before QWidget's destructor would delete them.
    ~DoneScope() override;

    // The nearest scope above widget, or none.
    static DoneScope* maybeOf(const QWidget* widget);

    // The panel side; owner is the panel's token.
    void registerRequest(quint64 owner, DoneRequest request);
    // Deferred to the end of the turn; clears only owner's own registration.
    void unregisterRequest(quint64 owner);

    DoneSheet* sheet() const { return _sheet; }
    QWidget* child() const { return _child; }
    void setInputs(QStringList inputs);
    void setRequest(std::optional<DoneRequest> request);
    // A showing sheet is drawn anew when the flag changes (its compact form
    // depends on it); the dismissed result stays dismissed.
    void setInFlow(bool inFlow);
    bool inFlow() const { return _options.inFlow; }
    const std::optional<QString>& dismissedKey() const { return _dismissed; }

private:
    void refresh();

    QWidget* _child;
    DoneScopeOptions _options;
    QVBoxLayout* _layout;
    std::optional<DoneRequest> _registered;
    quint64 _owner = 0;
    std::optional<QString> _dismissed;
    QPointer<DoneSheet> _sheet;
    QShortcut* _escape = nullptr;
    // Where the focus went when a control of the page lost it by being
    // disabled or hidden (the page runs), until the user puts it elsewhere.
    QPointer<QWidget> _focusPushedTo;
};

} // namespace orvel
