/*
 * Builds the object's text as members arrive: both add overloads turn the value into JSON text and
 * pass it to addRaw, and toJson puts the braces round the result.
 */
#include "services/cloud/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvel {

namespace {

// A value's JSON text: written inside a one-element array, brackets cut off.
QByteArray orderedJsonValueText(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

OrderedJson& OrderedJson::add(const QString& name, const QJsonValue& value)
{
    addRaw(name, orderedJsonValueText(value));
    return *this;
}

OrderedJson& OrderedJson::add(const QString& name, const OrderedJson& object)
{
    addRaw(name, object.toJson());
    return *this;
}

// Does not look for an earlier member of that name, so adding a name twice writes it twice.
void OrderedJson::addRaw(const QString& name, const QByteArray& valueJson)
{
    if (!_members.isEmpty()) {
        _members += ',';
    }
    _members += orderedJsonValueText(QJsonValue(name));
    _members += ':';
    _members += valueJson;
}

QByteArray OrderedJson::toJson() const
{
    return '{' + _members + '}';
}

} // namespace orvel
