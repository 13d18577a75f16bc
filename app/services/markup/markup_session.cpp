/*
 * Holds the markup objects of a document as one list, changes it through undoable edits and
 * converts it to and from JSON. List order is stacking order, with later objects on top.
 * Additions, replacements and deletions are packed into an Edit and handed to perform(), which
 * applies it, pushes it on the undo stack and drops the redo stack; undo() and redo() then move
 * that same Edit between the stacks. Objects are matched by id throughout, so ids must be unique
 * in the session, which is what newId() provides for.
 */
#include "services/markup/markup_session.h"

#include "services/markup/markup_format_error.h"
#include "services/markup/markup_image_geometry.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace orvel {

MarkupSession::MarkupSession(QList<MarkupObjectPtr> objects, QObject* parent)
    : QObject(parent), _objects(std::move(objects))
{
}

QList<MarkupObjectPtr> MarkupSession::onPage(int page) const
{
    QList<MarkupObjectPtr> out;
    for (const auto& o : _objects) {
        if (o->page == page) {
            out.append(o);
        }
    }
    return out;
}

MarkupObjectPtr MarkupSession::byId(const QString& id) const
{
    for (const auto& o : _objects) {
        if (o->id == id) {
            return o;
        }
    }
    return nullptr;
}

// Looks only at the id of the before object in a replacement, which is enough because replace()
// finds it by the id of the new one.
bool MarkupSession::Edit::touches(const QString& id) const
{
    for (const auto& [index, object] : removed) {
        if (object->id == id) {
            return true;
        }
    }
    for (const auto& [index, object] : added) {
        if (object->id == id) {
            return true;
        }
    }
    for (const auto& [before, after] : replaced) {
        if (before->id == id) {
            return true;
        }
    }
    return false;
}

// Ids held only by edits on the undo or redo stack count as taken too, since undoing or redoing
// could bring such an object back beside a new one with the same id. With "o0" in the list and
// "o1" deleted but undoable, a counter at 0 yields "o2".
QString MarkupSession::newId()
{
    while (true) {
        const QString candidate = QStringLiteral("o") + QString::number(_counter++);
        const bool taken = byId(candidate) ||
                           std::any_of(_undo.cbegin(), _undo.cend(), [&](const Edit& e) { return e.touches(candidate); }) ||
                           std::any_of(_redo.cbegin(), _redo.cend(), [&](const Edit& e) { return e.touches(candidate); });
        if (!taken) {
            return candidate;
        }
    }
}

namespace {

void removeId(QList<MarkupObjectPtr>& list, const QString& id)
{
    list.removeIf([&id](const MarkupObjectPtr& o) { return o->id == id; });
}

void swapFirst(QList<MarkupObjectPtr>& list, const QString& id, const MarkupObjectPtr& with)
{
    for (auto& o : list) {
        if (o->id == id) {
            o = with;
            return;
        }
    }
}

} // namespace

// Added objects go to the end and their stored index is not used. A redo gives the same result
// because the list is then back in the state the edit was first applied to.
void MarkupSession::Edit::apply(QList<MarkupObjectPtr>& list) const
{
    for (const auto& [index, object] : removed) {
        removeId(list, object->id);
    }
    for (const auto& [index, object] : added) {
        list.append(object);
    }
    for (const auto& [before, after] : replaced) {
        swapFirst(list, before->id, after);
    }
}

// Undoes the steps of apply() with removed objects put back last, because their indexes refer to
// the list as it was before the edit.
void MarkupSession::Edit::revert(QList<MarkupObjectPtr>& list) const
{
    for (const auto& [index, object] : added) {
        removeId(list, object->id);
    }
    for (const auto& [before, after] : replaced) {
        swapFirst(list, after->id, before);
    }
    auto back = removed;
    // Ascending order makes each index valid when its turn comes. With A (0) and B (1) removed
    // from A B C D, inserting B first would give C B D and then A C B D; A first restores A B C D.
    std::stable_sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, object] : back) {
        list.insert(std::clamp<qsizetype>(index, 0, list.size()), object);
    }
}

void MarkupSession::perform(Edit edit)
{
    edit.apply(_objects);
    _undo.append(std::move(edit));
    // Redo edits were recorded against a list that this edit has just changed, so their indexes
    // and objects no longer fit.
    _redo.clear();
    emit changed();
}

void MarkupSession::add(MarkupObjectPtr object)
{
    Edit e;
    e.added.append({int(_objects.size()), std::move(object)});
    perform(std::move(e));
}

// An unknown id changes nothing and keeps the redo stack. Passing the very pointer already held
// still records an undo step, so callers should compare pointers first.
void MarkupSession::replace(MarkupObjectPtr object)
{
    MarkupObjectPtr before = byId(object->id);
    if (!before) {
        return;
    }
    Edit e;
    e.replaced.append({std::move(before), std::move(object)});
    perform(std::move(e));
}

// All matches go into one edit, so a single undo restores them together. Ids not in the list are
// ignored, and with no match at all the redo stack survives.
void MarkupSession::deleteAll(const QStringList& ids)
{
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    Edit e;
    for (int i = 0; i < _objects.size(); ++i) {
        if (wanted.contains(_objects.at(i)->id)) {
            e.removed.append({i, _objects.at(i)});
        }
    }
    if (!e.removed.isEmpty()) {
        perform(std::move(e));
    }
}

void MarkupSession::clearPage(int page)
{
    QStringList ids;
    for (const auto& o : _objects) {
        if (o->page == page) {
            ids.append(o->id);
        }
    }
    deleteAll(ids);
}

void MarkupSession::undo()
{
    if (_undo.isEmpty()) {
        return;
    }
    Edit e = _undo.takeLast();
    e.revert(_objects);
    _redo.append(std::move(e));
    emit changed();
}

void MarkupSession::redo()
{
    if (_redo.isEmpty()) {
        return;
    }
    Edit e = _redo.takeLast();
    e.apply(_objects);
    _undo.append(std::move(e));
    emit changed();
}

// Walks the list backwards so that the topmost object wins. Objects of unknown kind can never be
// hit.
MarkupObjectPtr MarkupSession::hitTest(int page, QPointF point, double aspect) const
{
    for (auto it = _objects.crbegin(); it != _objects.crend(); ++it) {
        const MarkupObject& o = **it;
        if (o.page != page || o.kind() == MarkupKind::unknown) {
            continue;
        }
        bool hit = false;
        if (const auto* shape = o.as<ShapeMarkup>()) {
            hit = shape->hits(point, aspect);
        } else if (const auto* image = o.as<ImageMarkup>()) {
            hit = imageHits(*image, point, aspect, 0.01);
        } else {
            // The margin is 0.01 of the page on each side, so a box spanning x 0.2 to 0.4 is still
            // hit at 0.195.
            hit = o.rect.widened(0.01).contains(point);
        }
        if (hit) {
            return *it;
        }
    }
    return nullptr;
}

std::optional<QString> MarkupSession::imageFile(const QString& name) const
{
    if (!ImageMarkup::isPlainFileName(name)) {
        return std::nullopt;
    }
    // The first folder holding the file wins, so imageDir takes precedence over savedImageDir; an
    // unset folder is skipped.
    for (const auto& dir : {imageDir, savedImageDir}) {
        if (!dir) {
            continue;
        }
        // The design joins with "\"; on this platform "/" is the separator
        // and the name has neither, so the file stays inside the folder.
        const QString file = *dir + QLatin1Char('/') + name;
        if (QFileInfo(file).isFile()) {
            return file;
        }
    }
    return std::nullopt;
}

// Lists each name once, in order of first use. Pictures that exist only in undo or redo edits are
// not included.
QStringList MarkupSession::imageNames() const
{
    QStringList names;
    for (const auto& o : _objects) {
        if (const auto* image = o->as<ImageMarkup>(); image && !names.contains(image->image)) {
            names.append(image->image);
        }
    }
    return names;
}

OrderedJson MarkupSession::toJson() const
{
    // QHash has no defined order, so this list keeps the pages in order of first appearance.
    // Objects on pages 2, 1, 2 are written as page 2 with two objects, then page 1; stacking
    // within a page is kept.
    QList<int> order;
    QHash<int, QList<OrderedJson>> byPage;
    for (const auto& o : _objects) {
        if (!byPage.contains(o->page)) {
            order.append(o->page);
        }
        byPage[o->page].append(o->toJson());
    }
    OrderedJsonMembers pages;
    for (int page : order) {
        pages.append({QString::number(page), OrderedJson::array(byPage.value(page))});
    }
    return OrderedJson::object({{QStringLiteral("version"), OrderedJson::integer(1)},
                                {QStringLiteral("pages"), OrderedJson::object(std::move(pages))}});
}

std::unique_ptr<MarkupSession> MarkupSession::fromJson(const OrderedJson& json)
{
    const OrderedJson* version = json.isObject() ? json.find(QStringLiteral("version")) : nullptr;
    const OrderedJson* pages = json.isObject() ? json.find(QStringLiteral("pages")) : nullptr;
    if (!version || !version->isInteger() || version->toInteger() > 1 || !pages || !pages->isObject()) {
        throw MarkupFormatError(QStringLiteral("Unsupported markup file"));
    }
    // Filled in member order, so keys.at(i) belongs to the i-th member below. A bad page number is
    // thus reported before any object is read.
    QList<int> keys;
    for (const auto& [key, value] : pages->members()) {
        bool ok = false;
        const int page = key.toInt(&ok);
        if (!ok) {
            throw MarkupFormatError(QStringLiteral("Bad page number"));
        }
        keys.append(page);
    }
    QList<MarkupObjectPtr> objects;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const OrderedJson& list = pages->members().at(i).second;
        if (!list.isArray()) {
            throw MarkupFormatError(QStringLiteral("Bad page"));
        }
        for (const OrderedJson& item : list.items()) {
            if (!item.isObject()) {
                throw MarkupFormatError(QStringLiteral("Bad object"));
            }
            MarkupObjectPtr object = MarkupObject::fromJson(item);
            // The page is stored both as the key and in the object, and the two must agree.
            if (object->page != keys.at(i)) {
                throw MarkupFormatError(QStringLiteral("Object on the wrong page"));
            }
            objects.append(std::move(object));
        }
    }
    return std::make_unique<MarkupSession>(std::move(objects));
}

} // namespace orvel
