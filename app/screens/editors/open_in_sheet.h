#pragma once
// The open-in sheet: leads from a viewed file to another program. It hands
// the file to the system's default program, shares it, saves a copy to a
// folder or to the connected cloud, and holds the switch that makes the viewer
// reload a file changed elsewhere (EditPrefs). An action closes the sheet and
// then runs over the window that opened it; while another route stands above
// the sheet, an action does nothing. Main thread only.
#include "screens/editors/edit_sheet_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class QAbstractButton;

namespace orvel {

class PreferenceStore;

class OpenInSheet : public ScrollingSheet {
    Q_OBJECT
public:
    enum class Action { chooseApp = 1, share, saveToFiles, saveToCloud };

    // The switch reads and writes the reload preference in store.
    OpenInSheet(QString file, PreferenceStore* store, QWidget* parent = nullptr);

    // The reload switch ("reload-switch").
    QAbstractButton* reloadSwitch() const { return _reload; }

private:
    QString _file;
    QAbstractButton* _reload = nullptr;
};

// Opens the sheet for file over context's window; completes when it has
// closed and the chosen action has run.
QCoro::Task<void> showOpenInSheet(QPointer<QWidget> context, QString file);

} // namespace orvel
