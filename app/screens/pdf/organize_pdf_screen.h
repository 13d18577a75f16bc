#pragma once
// The screen of the organize tool: one PDF opened as a list of its pages,
// which the user reorders, selects, turns by quarter turns, duplicates and
// deletes; saving writes a new PDF of the rows in their order, each turned
// as shown, and "Extract selected" one of the selected rows only. The opened
// file is never changed. Pictures come from one PdfReader per opened
// document, each source page rendered once. Its own frame: an app bar (the
// title, or the selection's count and its actions), the rows, and a bottom
// bar with the save buttons or the done sheet. Main thread only.
#include "screens/pdf/organize_page.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class DoneScope;
class DoneSheet;
class FileSlot;
class KitLabel;
class OrganizePageList;
class PageThumbs;
class PdfService;
class PrimaryButton;
class ToolInput;

class OrganizePdfScreen : public QWidget {
    Q_OBJECT
public:
    explicit OrganizePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~OrganizePdfScreen() override;

    const std::optional<QString>& file() const { return _file; }
    const QList<OrganizePage>& pages() const { return _pages; }
    bool loading() const { return _loading; }
    const std::optional<QString>& result() const { return _result; }
    int selectedCount() const;
    PageThumbs* thumbs() const { return _thumbs.get(); }
    BusyState& busyState() { return _busy; }
    bool busy() const { return _busy.busy(); }

    // The parts on screen (null before the first show or outside their state).
    OrganizePageList* pageList() const;
    FileSlot* fileSlot() const;
    PrimaryButton* saveButton() const;
    QWidget* extractButton() const;
    DoneScope* doneScope() const;
    DoneSheet* doneSheet() const;
    QString title() const;
    // The app bar's action buttons, in order.
    QList<QWidget*> actions() const;

    // Opens file as the document; a newer open supersedes an older one.
    QCoro::Task<void> use(QString file);
    QCoro::Task<void> pick();
    // Writes the rows (or the selected rows) as a new PDF.
    QCoro::Task<void> save(bool selectedOnly = false);

    void toggle(int row);
    void rotate(int row);
    void duplicate(int row);
    void remove(int row);
    void move(int from, int to);
    void selectAll();
    void clearSelection();
    void rotateSelected();
    void deleteSelected();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static JobTask<void> saveJob(QPointer<OrganizePdfScreen> self, PdfService* pdf, QString file, QList<int> order,
        QMap<int, int> turns, QString suffix);
    BusyState::Hooks hooks();
    void build();
    void refresh();
    void refreshActions();
    void refreshBar();
    void placeSheet(DoneSheet* sheet);

    BusyState _busy;
    QStringList _handedOver;
    std::optional<QString> _handedFile;
    std::optional<QString> _file;
    QList<OrganizePage> _pages;
    std::unique_ptr<PageThumbs> _thumbs;
    bool _loading = false;
    int _loadToken = 0;
    std::optional<QString> _result;

    bool _restyleQueued = false;
    QPointer<QWidget> _frame;
    QPointer<DoneScope> _scope;
    QPointer<KitLabel> _title;
    QPointer<QHBoxLayout> _actionsRow;
    QList<QPointer<QWidget>> _actions;
    QPointer<QScrollArea> _scroll;
    QPointer<QVBoxLayout> _column;
    QPointer<QWidget> _intro;
    QPointer<FileSlot> _slot;
    QPointer<QWidget> _skeleton;
    QPointer<QWidget> _resultPanel;
    QPointer<QWidget> _hint;
    QPointer<OrganizePageList> _list;
    QPointer<QVBoxLayout> _bottom;
    QPointer<QWidget> _bar;
    QPointer<QWidget> _extract;
    QPointer<PrimaryButton> _save;
    QPointer<DoneSheet> _sheet;
    std::optional<QString> _shownResult;
    int _shownPhase = -1;
};

} // namespace orvel
