#pragma once
// The screen of the organize tool: one PDF opened as a list of its pages,
// which the user reorders, selects, turns by quarter turns, duplicates and
// deletes; saving writes a new PDF of the rows in their order, each turned
// as shown, and "Extract selected" one of the selected rows only. The opened
// file is never changed. Pictures come from one PdfReader per opened
// document, each source page rendered once. Its own page in the frame of
// the page-view tools: an app bar (the title, or the selection's count and
// its actions), the rows, and a bottom bar with the save buttons or the done
// sheet. With no scaffold to name them, its jobs take the tool's title from
// its route. Main thread only.
#include "screens/pdf/organize_page.h"
#include "screens/pdf/pdf_pages_tool_state.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace orvel {

class DoneScope;
class DoneSheet;
class KitLabel;
class OrganizePageList;
class PageThumbs;

class OrganizePdfScreen : public PdfPagesToolState, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit OrganizePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~OrganizePdfScreen() override;

    const std::optional<QString>& file() const { return _file; }
    const QList<OrganizePage>& pages() const { return _pages; }
    bool loading() const { return _loading; }
    const std::optional<QString>& result() const { return _result; }
    // Work not saved yet (what the leave question is about).
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    int selectedCount() const;
    PageThumbs* thumbs() const { return _thumbs.get(); }

    // The parts on screen (null before the first show or outside their state).
    OrganizePageList* pageList() const;
    PrimaryButton* saveButton() const;
    QWidget* extractButton() const;
    DoneScope* doneScope() const;
    DoneSheet* doneSheet() const;
    QString title() const;
    // The name of the opened document as the page shows it (empty before one is open).
    QString shownFileName() const;
    // The app bar's action buttons, in order.
    QList<QWidget*> actions() const;

    // Opens file as the document; a newer open supersedes an older one.
    QCoro::Task<void> use(QString file);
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
    QCoro::Task<void> open(QString file) override { return use(std::move(file)); }
    // Builds the whole page; a change of the document or its rows only refreshes it.
    void rebuild() override;
    void clearResult() override;
    void fileMade(QString output) override;
    void busyChanged(bool busy) override;

private:
    void refresh();
    void refreshActions();
    void refreshBar();
    void placeSheet(DoneSheet* sheet);

    std::optional<QString> _file;
    QList<OrganizePage> _pages;
    std::unique_ptr<PageThumbs> _thumbs;
    bool _loading = false;
    std::optional<QString> _result;
    // The user changed the pages since the file was loaded.
    bool _userEdited = false;

    QPointer<DoneScope> _scope;
    QPointer<KitLabel> _title;
    QPointer<QHBoxLayout> _actionsRow;
    QList<QPointer<QWidget>> _actions;
    QPointer<QVBoxLayout> _column;
    QPointer<QWidget> _intro;
    QPointer<QWidget> _skeleton;
    QPointer<QWidget> _resultPanel;
    QPointer<QWidget> _hint;
    QPointer<KitLabel> _fileName;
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
