#pragma once
// One window per user: a start of the program while another is running hands
// its files to that one over a local socket and ends. The socket lives in the
// user's private runtime folder, else in a 0700 folder of the user's own in
// the temporary folder. Both ends check that the other is the same user
// (the peer's credentials): a socket held by another user takes no files and
// the start opens its own window; a connection of another user is dropped
// before it is read.
#include <QObject>
#include <QStringList>

class QLocalServer;

namespace orvel::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The most a start may hand over in one message.
    static constexpr qint64 maxMessageBytes = 1 << 20;

    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for this user: a socket in $XDG_RUNTIME_DIR, else in
    // <temporary folder>/orvel-<uid>, made 0700. Empty (said on stderr) when
    // that folder is a link, no folder or another user's: then handOver and
    // listen fail and the program runs on its own.
    static QString defaultServerName();

    // Passes files (absolute paths; none just raises the other window) to a
    // running instance of this same user; true when it took them.
    bool handOver(const QStringList& files, int timeoutMs = 3000);
    // Listens for later starts, taking over a socket nobody answers on.
    bool listen();
    bool listening() const;
    // Stops taking later starts (they open their own window) and removes the
    // socket; a later listen() does nothing.
    void close();
    bool closed() const { return _closed; }

signals:
    void received(QStringList files);

private:
    void accept();

    QString _name;
    QLocalServer* _server = nullptr;
    bool _closed = false;
};

// The files named on a command line, as absolute paths: arguments that are
// options are left out, "file:" addresses become paths, and relative paths
// are taken from workingFolder.
QStringList incomingFilesFrom(const QStringList& arguments, const QString& workingFolder);

} // namespace orvel::host
