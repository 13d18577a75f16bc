#pragma once
// AnnotateState: what the annotate screen edits, without its widgets. The
// document (the file shown, its hidden source when a sidecar names one, its
// inspection and the page shown), the MarkupSession of its objects with its
// undo and redo, the tool and the settings of each tool, the selection, the
// draft stroke, the table cell being typed and the result of the last save.
// Every operation keeps those consistent (a new page or a tool other than
// select drops the selection; an object that goes drops its selection);
// whether the screen is busy is the screen's to check first. Main thread only.
#include "models/ink_stroke.h"
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_objects.h"
#include "services/markup/markup_session.h"
#include "services/markup/markup_table.h"
#include "services/pdf/pdf_operation_context.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

namespace orvel {

// The settings the tools draw with, as the option panels change them.
struct AnnotateSettings {
    quint32 penColor = 0xFFE11D48;
    double penWidth = 0.2;
    double highlighterWidth = 0.45;
    quint32 shapeStroke = 0xFFE11D48;
    quint32 shapeFill = 0x660891B2;
    double shapeWidth = 0.2;
    bool shapeFillOn = false;
    bool shapeDashed = false;
    double eraserSize = 0.4;
    MarkupTextStyle textStyle;

    AnnotateSettings() { textStyle.size = 0.028; }
};

class AnnotateState {
public:
    AnnotateState();

    // The document.
    const std::optional<QString>& baseFile() const { return _base; }
    const std::optional<QString>& shownFile() const { return _shown; }
    const std::optional<PdfInspection>& inspection() const { return _inspection; }
    bool isOpen() const { return _base && _inspection; }
    int page() const { return _page; }
    // The shown page's width over its height as displayed (A4 upright when unknown).
    double pageAspect() const;
    const std::shared_ptr<MarkupSession>& session() const { return _session; }
    // Takes an opened document: shown is the file chosen, base the PDF its
    // objects lie on; page 0, nothing selected or drafted.
    void adopt(QString shown, QString base, PdfInspection inspection, std::shared_ptr<MarkupSession> session);
    // Whether page is a page of the document.
    bool hasPage(int page) const { return _inspection && page >= 0 && page < _inspection->pageCount; }
    // Shows page (a page of the document); drops the selection and the draft.
    bool goTo(int page);

    // The tool and its settings.
    MarkupTool tool() const { return _tool; }
    void pickTool(MarkupTool tool);
    AnnotateSettings& settings() { return _settings; }
    const AnnotateSettings& settings() const { return _settings; }
    // The page-relative width of the pen or the highlighter, whichever is the tool.
    double inkWidth() const;
    // A shape of kind dragged from a to b on the shown page with the shape settings.
    std::shared_ptr<const ShapeMarkup> shape(ShapeKind kind, QPointF a, QPointF b) const;

    // The selection.
    const std::optional<QString>& selectedId() const { return _selectedId; }
    MarkupObjectPtr selectedObject() const;
    void select(std::optional<QString> id) { _selectedId = std::move(id); }
    // An object just placed: the select tool, with it selected.
    void placed(QString id);
    // The session changed: a selection whose object went is dropped.
    void sessionChanged();
    // Edits of the selection; false when nothing changed.
    bool deleteSelected();
    bool nudge(double dx, double dy);
    // Copies the selection for paste (in any editor of this process).
    void copySelected() const;
    // Places a copy of the copied object on the shown page, a little down and right, selected.
    bool paste();
    bool undo();
    bool redo();

    // The stroke being drawn; commitDraft adds the last one as an object.
    QList<InkStroke>& draft() { return _draft; }
    void commitDraft();
    // The table cell typed in, and whether typing is open.
    std::optional<TableCellRef>& tableCell() { return _tableCell; }
    const std::optional<TableCellRef>& tableCell() const { return _tableCell; }
    bool& tableEditing() { return _tableEditing; }
    bool tableEditing() const { return _tableEditing; }
    // A text object to open for typing at the next build of its layer.
    std::optional<QString>& textToOpen() { return _textToOpen; }

    // Saving.
    // Pages with at least one object the editor knows.
    int annotatedPages() const;
    // Something to save: an open document with a page annotated.
    bool canSave() const { return isOpen() && annotatedPages() > 0; }
    // The first save of a screen warns that the copy is new; later ones do not.
    bool warnsBeforeSave() const { return !_warned; }
    void warned() { _warned = true; }
    const std::optional<QString>& result() const { return _result; }
    void setResult(std::optional<QString> result) { _result = std::move(result); }

    // rect moved by offset and kept whole inside the page.
    static MarkupRect moved(const MarkupRect& rect, QPointF offset);

private:
    std::optional<QString> _base;
    std::optional<QString> _shown;
    std::optional<PdfInspection> _inspection;
    int _page = 0;
    std::shared_ptr<MarkupSession> _session;
    MarkupTool _tool = MarkupTool::pen;
    AnnotateSettings _settings;
    std::optional<QString> _selectedId;
    QList<InkStroke> _draft;
    std::optional<TableCellRef> _tableCell;
    bool _tableEditing = false;
    std::optional<QString> _textToOpen;
    bool _warned = false;
    std::optional<QString> _result;
};

} // namespace orvel
