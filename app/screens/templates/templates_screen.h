#pragma once
// The entry screen of the templates tool. The "All" tab lists the four kinds,
// each opening its sample; "My templates" lists the saved templates from
// TemplateStore (loaded once per screen): a click opens one filled in, its
// menu (the more button, a press held on the card or a right click) renames,
// duplicates or deletes it. The list follows the store's changes at once. Main thread
// only.
#include "screens/templates/template_scaffold.h"
#include "screens/templates/template_screen.h"
#include "services/templates/template_store.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvel {

class TemplatesScreen : public TemplateScreen {
    Q_OBJECT
public:
    enum class Tab { all, mine };

    explicit TemplatesScreen(QWidget* parent = nullptr);

    Tab tab() const { return _tab; }
    void setTab(Tab tab);
    // The action sheet of one saved template, then what was chosen there.
    QCoro::Task<void> menu(SavedTemplate saved);

protected:
    void shown() override;

private:
    static QCoro::Task<void> runMenu(QPointer<TemplatesScreen> self, SavedTemplate saved);
    void rebuild() override;
    void fillList();
    QWidget* kindTile(TemplateKind kind);
    QWidget* savedTile(const SavedTemplate& saved);

    Tab _tab = Tab::all;
    bool _loadRequested = false;
    QPointer<QVBoxLayout> _list;
};

} // namespace orvel
