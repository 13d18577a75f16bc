#pragma once
// The screen of the annotate tool: one PDF, one page at a time, with the
// markup objects of a MarkupSession drawn, typed and placed over the page by
// the input layer of the current tool; the tool strip, the page navigation,
// the option panel of the tool or the selected object, and saving a new
// annotated copy whose sidecar keeps it editable (AnnotateSave). Reopening
// such a copy edits its hidden source with the saved objects. Opening and
// saving run as jobs through BusyState. The page area, strip and panel are
// kept across the frame's rebuilds and refreshed in place, so drawing never
// waits for the frame. Main thread only.
#include "screens/annotate/annotate_state.h"
#include "screens/annotate/markup_option_panels.h"
#include "screens/annotate/markup_page_view.h"
#include "screens/annotate/markup_sheets.h"
#include "screens/annotate/markup_tool.h"
#include "screens/pdf/pdf_pages_tool_state.h"
#include "services/markup/markup_session.h"
#include "services/markup/markup_table.h"
#include "services/pdf/page_tool_requests.h"
#include "services/pdf/pdf_service.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/primary_button.h"
#include "ui/markup/markup_image_cache.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/saves_edits.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace orvel {

class KitLabel;
class MarkupPageView;
class MarkupTableLayer;
class MarkupTextLayer;
class MarkupToolStrip;
class PrimaryButton;
class ToolInput;

class AnnotatePdfScreen : public PdfPagesToolState, public SavesEdits, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit AnnotatePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~AnnotatePdfScreen() override;

    // What the tests and the shell look at.
    const AnnotateState& state() const { return _state; }
    const std::optional<QString>& baseFile() const { return _state.baseFile(); }
    const std::optional<QString>& shownFile() const { return _state.shownFile(); }
    const std::optional<PdfInspection>& inspection() const { return _state.inspection(); }
    int page() const { return _state.page(); }
    bool pageShown() const { return _image.has_value() && _imagePage == _state.page(); }
    MarkupSession* session() const { return _state.session().get(); }
    MarkupTool tool() const { return _state.tool(); }
    const std::optional<QString>& selectedId() const { return _state.selectedId(); }
    const std::optional<QString>& result() const { return _state.result(); }
    // Work not saved yet (what the leave question is about).
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    bool tableEditing() const { return _state.tableEditing(); }
    std::optional<TableCellRef> tableCell() const { return _state.tableCell(); }
    MarkupPageView* pageView() const { return _pageView; }
    MarkupToolStrip* toolStrip() const { return _strip; }
    QWidget* optionPanel() const { return _panel; }
    MarkupTextLayer* textLayer() const;
    MarkupTableLayer* tableLayer() const;
    double pageAspect() const;
    int annotatedPages() const;
    MarkupTextStyle textStyle() const { return _state.settings().textStyle; }

    QCoro::Task<void> use(QString file);
    QCoro::Task<void> render();
    void goTo(int page);
    void pickTool(MarkupTool tool);
    QCoro::Task<void> save();
    void saveEdits() override;
    // Places the picture in file on the current page (the image button asks
    // the picker for it first).
    QCoro::Task<void> addImageFile(QString file);
    QCoro::Task<void> addImage();
    QCoro::Task<void> placeTable(QPointF point);
    QCoro::Task<void> addLink(MarkupRect box);
    QCoro::Task<void> linkTap(QPointF point);
    QCoro::Task<void> editLink(std::shared_ptr<const LinkMarkup> link);

    // The editor's settings, as the option panels change them.
    void setPenColor(quint32 color);
    void setTextStyle(const MarkupTextStyle& style);

protected:
    QCoro::Task<void> open(QString file) override { return use(std::move(file)); }
    void rebuild() override;
    void clearResult() override { _state.setResult(std::nullopt); }
    void restyle() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void commitOpenLayers();
    void changed();
    void select(std::optional<QString> id);
    void deleteSelected();
    void nudge(double dx, double dy);
    void paste();
    void restyleTable(std::shared_ptr<const TableMarkup> table);
    void restructureTable(const QString& id,
                          std::function<std::shared_ptr<const TableMarkup>(const TableMarkup&)> change,
                          std::function<TableCellRef(const TableMarkup&, TableCellRef)> cellRule);

    // rebuild builds the frame (file slot or the editor); refresh updates
    // the editor's kept pieces in place.
    void refresh();
    void refreshLayer();
    void refreshStrip();
    void refreshPanel();
    void refreshNav();
    QWidget* buildPanel();
    // What the open gives, taken once its job has completed.
    void takeOpened(const AnnotateOpenResult& opened);
    void later(std::function<void(AnnotatePdfScreen*)> act);

    AnnotateState _state;
    std::optional<QImage> _image;
    std::optional<int> _imagePage;
    bool _renderFailed = false;
    int _renderGeneration = 0;

    MarkupLiveState* _live = nullptr;
    MarkupImageCache* _images = nullptr;
    // The editor's pieces, kept across the frame's rebuilds.
    QPointer<QWidget> _pageArea;
    QPointer<QHBoxLayout> _pageRow;
    QPointer<MarkupPageView> _pageView;
    QPointer<MarkupToolStrip> _strip;
    QPointer<QWidget> _stripBelow;
    QPointer<QWidget> _navRow;
    QPointer<KitLabel> _pageLabel;
    QPointer<QWidget> _prev;
    QPointer<QWidget> _next;
    QPointer<QWidget> _panelHost;
    QPointer<QWidget> _panel;
    QString _panelKey;
    QPointer<QWidget> _clearPage;
    QString _frameKey;
    std::optional<Qt::Orientation> _axis;
    QString _layerKey;
};

void registerAnnotateToolScreen();

} // namespace orvel
