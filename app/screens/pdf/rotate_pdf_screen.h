#pragma once
// The screen of the rotate tool: one PDF, a direction (right 90°, upside
// down, left 90°), every page or the tapped pages, a grid of the pages
// previewing the turn, and a new PDF with the pages turned. The opened file
// is never changed. Laid out by the tool scaffold; the grid and the page
// pictures outlive the scaffold's rebuilds. Main thread only.
#include "ui/flow/busy_state.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class FileSlot;
class PageThumbs;
class PdfService;
class PrimaryButton;
class RotatePageGrid;
class ToolInput;
class ToolScaffold;

class RotatePdfScreen : public QWidget {
    Q_OBJECT
public:
    explicit RotatePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~RotatePdfScreen() override;

    const std::optional<QString>& file() const { return _file; }
    bool loading() const { return _loading; }
    const QSet<int>& selected() const { return _selected; }
    int degrees() const { return _degrees; }
    const std::optional<QString>& result() const { return _result; }
    int pageCount() const;
    PageThumbs* thumbs() const { return _thumbs.get(); }
    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }

    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    FileSlot* fileSlot() const;
    RotatePageGrid* grid() const;
    // The summary the result panel shows (none without a result).
    std::optional<QString> summary() const;

    QCoro::Task<void> load(QString file);
    QCoro::Task<void> pick();
    QCoro::Task<void> save();
    void setDegrees(int degrees);
    void toggle(int index);
    void selectAll();
    void clearSelection();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static JobTask<void> saveJob(
        QPointer<RotatePdfScreen> self, PdfService* pdf, QString file, int degrees, std::optional<QList<int>> pages);
    BusyState::Hooks hooks();
    void edit(const std::function<void()>& change);
    void rebuild();

    BusyState _busy;
    QStringList _handedOver;
    std::optional<QString> _file;
    bool _loading = false;
    int _loadToken = 0;
    std::unique_ptr<PageThumbs> _thumbs;
    QSet<int> _selected;
    int _degrees = 90;
    std::optional<QString> _result;

    bool _started = false;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<FileSlot> _slot;
    QPointer<RotatePageGrid> _grid;
};

} // namespace orvel
