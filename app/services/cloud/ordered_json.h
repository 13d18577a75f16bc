#pragma once
// A JSON object written with its members in the order they were added
// (QJsonObject sorts them), for request bodies and stored records whose
// member order is fixed.
#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace orvel {

class OrderedJson {
public:
    OrderedJson& add(const QString& name, const QJsonValue& value);
    OrderedJson& add(const QString& name, const OrderedJson& object);

    // Compact JSON text of the object.
    QByteArray toJson() const;

private:
    void addRaw(const QString& name, const QByteArray& valueJson);

    QByteArray _members;
};

} // namespace orvel
