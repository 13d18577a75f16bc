#pragma once
// The screen of the rotate tool: one PDF, a direction (right 90°, upside
// down, left 90°), every page or the tapped pages, a grid of the pages
// previewing the turn, and a new PDF with the pages turned. The opened file
// is never changed. Laid out by the tool scaffold; the grid and the page
// pictures outlive the scaffold's rebuilds. Main thread only.
#include "screens/pdf/pdf_pages_tool_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class PageThumbs;
class RotatePageGrid;

class RotatePdfScreen : public PdfPagesToolState {
    Q_OBJECT
public:
    explicit RotatePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~RotatePdfScreen() override;

    const std::optional<QString>& file() const { return _file; }
    bool loading() const { return _loading; }
    const QSet<int>& selected() const { return _selected; }
    int degrees() const { return _degrees; }
    const std::optional<QString>& result() const { return madeFile(); }
    int pageCount() const;
    PageThumbs* thumbs() const { return _thumbs.get(); }
    RotatePageGrid* grid() const;
    // The summary the result panel shows (none without a result).
    std::optional<QString> summary() const;

    QCoro::Task<void> load(QString file);
    QCoro::Task<void> save();
    void setDegrees(int degrees);
    void toggle(int index);
    void selectAll();
    void clearSelection();

protected:
    QCoro::Task<void> open(QString file) override { return load(std::move(file)); }
    void rebuild() override;
    void busyChanged(bool busy) override;

private:
    void edit(const std::function<void()>& change);

    std::optional<QString> _file;
    bool _loading = false;
    std::unique_ptr<PageThumbs> _thumbs;
    QSet<int> _selected;
    int _degrees = 90;
    QPointer<RotatePageGrid> _grid;
};

} // namespace orvel
