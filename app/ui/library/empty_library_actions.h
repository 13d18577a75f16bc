#pragma once
// The buttons of an empty library, centred in a wrapping row: "Open a file"
// (filled; the any-file dialog, then the file opens as every opened file
// does, a failure shown with the error dialog) and "All tools" (outlined; the
// shell's tools destination). The scan button that would lead the row is not
// offered on this desktop (no camera scan tool).
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace orvel {

class EmptyLibraryActions : public QWidget {
    Q_OBJECT
public:
    explicit EmptyLibraryActions(QWidget* parent = nullptr);
    QPushButton* openButton() const { return _open; }
    QPushButton* allToolsButton() const { return _allTools; }

private:
    static QCoro::Task<void> pickAndOpen(QPointer<QWidget> context);
    QPushButton* _open = nullptr;
    QPushButton* _allTools = nullptr;
};

} // namespace orvel
