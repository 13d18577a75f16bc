#pragma once
// The native plugins the host registers at start, looked up by channel name.
// A channel that nothing serves answers with nullptr, which callers treat as
// "nothing picked" or "no permission". Header-only: the host fills it without
// linking the application library. Main thread only.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace orvel {

class PluginRegistry {
public:
    void registerPlugin(const QString& name, QObject* plugin) { _plugins.insert(name, plugin); }
    QObject* plugin(const QString& name) const { return _plugins.value(name).data(); }
    template <typename T>
    T* pluginAs(const QString& name) const { return qobject_cast<T*>(plugin(name)); }
    QStringList names() const { return _plugins.keys(); }

private:
    QHash<QString, QPointer<QObject>> _plugins;
};

} // namespace orvel
