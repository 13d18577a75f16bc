/*
 * Carries out the editor's edits as plain state changes, with positions and sizes as fractions of
 * the page. Objects live in the shared MarkupSession and are replaced by changed copies, while the
 * selection is just an id looked up there when needed. Deleting, undoing and redoing leave that id
 * alone, so sessionChanged has to run after the session changes. The copied object is shared by
 * all states of the process.
 */
#include "screens/annotate/annotate_state.h"

#include "services/pdf/page_geometry.h"

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// The object last copied in any editor of this process.
MarkupObjectPtr& copiedMarkup()
{
    static MarkupObjectPtr copied;
    return copied;
}

} // namespace

AnnotateState::AnnotateState() : _session(std::make_shared<MarkupSession>()) {}

double AnnotateState::pageAspect() const
{
    // hasPage goes by pageCount but the size comes from the pages list, so the index is checked
    // against the list itself.
    if (!_inspection || _page >= _inspection->pages.size()) {
        return 1 / 1.414;
    }
    const sheaf::PdfPageInfo& info = _inspection->pages.at(_page);
    const double aspect = displayAspect(info.rotation, info.height, info.width);
    // The aspect is used as a divisor, so a page without a usable size counts as square.
    return aspect > 0 ? aspect : 1;
}

void AnnotateState::adopt(QString shown, QString base, PdfInspection inspection, std::shared_ptr<MarkupSession> session)
{
    _session = std::move(session);
    _base = std::move(base);
    _shown = std::move(shown);
    _inspection = std::move(inspection);
    _page = 0;
    _selectedId.reset();
    _draft.clear();
    _tableEditing = false;
}

bool AnnotateState::goTo(int page)
{
    if (!hasPage(page)) {
        return false;
    }
    _page = page;
    _selectedId.reset();
    _tableEditing = false;
    _draft.clear();
    return true;
}

void AnnotateState::pickTool(MarkupTool tool)
{
    // placed comes through here too, so a text object to open for typing has to be set after
    // either call.
    _textToOpen.reset();
    _tool = tool;
    _draft.clear();
    _tableEditing = false;
    if (tool != MarkupTool::select) {
        _selectedId.reset();
    }
}

double AnnotateState::inkWidth() const
{
    return _tool == MarkupTool::highlighter ? highlighterWidthFor(_settings.highlighterWidth)
                                            : penWidthFor(_settings.penWidth);
}

std::shared_ptr<const ShapeMarkup> AnnotateState::shape(ShapeKind kind, QPointF a, QPointF b) const
{
    // Every shape built here has the same id, so it needs one from newId before it joins the
    // session.
    return ShapeMarkup::drag(a, b, QStringLiteral("draft"), kind, _page, _settings.shapeStroke,
                             shapeWidthFor(_settings.shapeWidth), _settings.shapeDashed,
                             _settings.shapeFillOn ? std::optional<quint32>(_settings.shapeFill) : std::nullopt);
}

MarkupObjectPtr AnnotateState::selectedObject() const
{
    return _selectedId ? _session->byId(*_selectedId) : nullptr;
}

void AnnotateState::placed(QString id)
{
    pickTool(MarkupTool::select);
    _selectedId = std::move(id);
}

void AnnotateState::sessionChanged()
{
    if (_selectedId && !_session->byId(*_selectedId)) {
        _selectedId.reset();
    }
}

bool AnnotateState::deleteSelected()
{
    if (!selectedObject()) {
        return false;
    }
    _session->remove(*_selectedId);
    return true;
}

MarkupRect AnnotateState::moved(const MarkupRect& rect, QPointF offset)
{
    // The sizes are capped at 1 so that the upper bounds below never fall under 0, which
    // std::clamp does not allow. A box from 0.7 to 0.9 moved by 0.3 has w 0.2, so left stops at
    // 0.8 and right at 1.0. The result keeps the uncapped size: a box wider than the page starts
    // at 0 and reaches past the right edge.
    const double w = std::clamp(rect.right - rect.left, 0.0, 1.0);
    const double h = std::clamp(rect.bottom - rect.top, 0.0, 1.0);
    const double left = std::clamp(rect.left + offset.x(), 0.0, 1.0 - w);
    const double top = std::clamp(rect.top + offset.y(), 0.0, 1.0 - h);
    return {left, top, left + rect.right - rect.left, top + rect.bottom - rect.top};
}

bool AnnotateState::nudge(double dx, double dy)
{
    const MarkupObjectPtr object = selectedObject();
    if (!object) {
        return false;
    }
    const MarkupRect to = moved(object->rect, {dx, dy});
    // A box held at the page edge has nowhere to go, so the session gets no replace for it.
    if (to == object->rect) {
        return false;
    }
    _session->replace(object->withRect(to));
    return true;
}

void AnnotateState::copySelected() const
{
    if (const MarkupObjectPtr object = selectedObject()) {
        copiedMarkup() = object;
    }
}

bool AnnotateState::paste()
{
    const MarkupObjectPtr copied = copiedMarkup();
    if (!copied || !_inspection) {
        return false;
    }
    // A copy through the JSON form: a new id, this page, a little down and right.
    const QString id = _session->newId();
    OrderedJson json = copied->toJson();
    json.set(QStringLiteral("id"), OrderedJson::string(id));
    json.set(QStringLiteral("page"), OrderedJson::integer(_page));
    MarkupObjectPtr copy;
    try {
        copy = MarkupObject::fromJson(json);
    } catch (...) {
        return false;
    }
    // The copied object keeps its own rect, so pasting twice on one page puts both copies in the
    // same place.
    _session->add(copy->withRect(moved(copy->rect, {0.02, 0.02})));
    placed(id);
    return true;
}

bool AnnotateState::undo()
{
    if (!_session->canUndo()) {
        return false;
    }
    _session->undo();
    return true;
}

bool AnnotateState::redo()
{
    if (!_session->canRedo()) {
        return false;
    }
    _session->redo();
    return true;
}

void AnnotateState::commitDraft()
{
    if (_draft.isEmpty()) {
        return;
    }
    // Taken by value because the clear below destroys the list's own stroke.
    const InkStroke stroke = _draft.last();
    _draft.clear();
    if (stroke.points.isEmpty()) {
        return;
    }
    _session->add(InkMarkup::fromStroke(_session->newId(), _page, stroke, pageAspect()));
}

int AnnotateState::annotatedPages() const
{
    QSet<int> pages;
    // Three objects on page 0 and one on page 4 count as 2.
    for (const MarkupObjectPtr& o : _session->objects()) {
        if (o->kind() != MarkupKind::unknown) {
            pages.insert(o->page);
        }
    }
    return int(pages.size());
}

} // namespace orvel
