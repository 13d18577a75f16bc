#pragma once
// The screen of the redact tool: a PDF paged through one page at a time,
// black boxes drawn over what must go or marked on every hit of a searched
// text, and a new PDF whose marked pages are pictures with the boxes burnt
// in, without metadata, scripts or embedded files. Only the newest render of
// the page shown may show. Laid out by the tool scaffold. Main thread only.
#include "screens/pdf/pdf_pages_tool_state.h"
#include "services/pdf/page_tool_requests.h"
#include "services/pdf/pdf_service.h"
#include "ui/kit/box_canvas.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QLineEdit;
class QPushButton;

namespace orvel {

class RedactPdfScreen : public PdfPagesToolState, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit RedactPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~RedactPdfScreen() override;

    static constexpr int renderWidth = 1400;

    const std::optional<QString>& file() const { return _file; }
    const std::optional<PdfInspection>& inspection() const { return _inspection; }
    int page() const { return _page; }
    std::optional<int> imagePage() const { return _imagePage; }
    bool renderFailed() const { return _renderFailed; }
    // The boxes of the page shown (empty when it has none).
    QList<CanvasBox> current() const;
    const std::map<int, QList<CanvasBox>>& boxes() const { return _boxes; }
    int boxCount() const;
    int markedPages() const;
    const std::optional<RedactionResult>& result() const { return _result; }
    // Work not saved yet (what the leave question is about).
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    QLineEdit* findField() const;
    BoxCanvas* canvas() const;
    // The navigation row's label.
    QString pageLabel() const;

    QCoro::Task<void> open(QString file) override;
    QCoro::Task<void> render();
    void goTo(int index);
    QCoro::Task<void> find();
    QCoro::Task<void> save();
    void undo();
    void clearPage();
    // Adds a box to the page shown, as a drag on the canvas does.
    void addBox(CanvasBox box);

protected:
    void rebuild() override;
    void clearResult() override { _result.reset(); }

private:
    // What the open and the search give, taken once their jobs have completed.
    void takeOpened(const RedactOpenResult& opened);
    void takeFound(const RedactFindResult& found);
    // The save of the boxes drawn now.
    RedactPdfRequest saveRequest() const;
    void boxesEdited();
    QWidget* buildPageView();

    std::optional<QString> _file;
    std::optional<PdfInspection> _inspection;
    int _page = 0;
    std::optional<QByteArray> _image;
    std::optional<int> _imagePage;
    bool _renderFailed = false;
    int _renderToken = 0;
    // std::map: the canvas holds a pointer to the list of the page shown.
    std::map<int, QList<CanvasBox>> _boxes;
    std::optional<RedactionResult> _result;
    QString _findText;

    QPointer<QLineEdit> _find;
    QPointer<BoxCanvas> _canvas;
};

} // namespace orvel
