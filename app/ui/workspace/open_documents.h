#pragma once
// The documents opened since the program started, in tab order (oldest
// first), and the current file. Two files are the same document when their
// path strings are equal exactly: no case folding, no normalisation. Both
// are process-wide and notify on change. Main thread only.
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class OpenDocuments : public QObject {
    Q_OBJECT
public:
    // Appends file unless it is open already (then nothing, and no signal).
    void add(const QString& file);
    bool contains(const QString& file) const { return _files.contains(file); }
    // Removes file and gives its neighbour: the file now at its place, or
    // the new last one when it was last; none when the list is now empty or
    // file was not open (then no signal either).
    std::optional<QString> remove(const QString& file);
    // Puts fresh in old's place (a viewer that now shows another file): old
    // goes when fresh is open already, fresh is appended when old is not.
    void replace(const QString& old, const QString& fresh);
    // A copy: later changes do not show in it.
    QStringList files() const { return _files; }

signals:
    void changed();

private:
    QStringList _files;
};

// The one list of the process, empty on first use.
OpenDocuments& openDocuments();

// The file last opened or made current; none at start.
class DesktopCurrentFile : public QObject {
    Q_OBJECT
public:
    const std::optional<QString>& value() const { return _value; }
    // Notifies only when the value changes.
    void set(std::optional<QString> file);

signals:
    void changed();

private:
    std::optional<QString> _value;
};

DesktopCurrentFile& desktopCurrentFile();

} // namespace orvel
