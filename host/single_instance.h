#pragma once
// One window per user: a start of the program while another is running hands
// its files to that one over a local socket and ends. The socket lives in the
// user's private runtime folder, so only the same user can reach it.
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

    // The name for this user: a socket in $XDG_RUNTIME_DIR, else one that
    // only this user may open.
    static QString defaultServerName();

    // Passes files (absolute paths; none just raises the other window) to a
    // running instance; true when one took them.
    bool handOver(const QStringList& files, int timeoutMs = 3000);
    // Listens for later starts, taking over a socket nobody answers on.
    bool listen();
    bool listening() const;

signals:
    void received(QStringList files);

private:
    void accept();

    QString _name;
    QLocalServer* _server = nullptr;
};

// The files named on a command line, as absolute paths: arguments that are
// options are left out, "file:" addresses become paths, and relative paths
// are taken from workingFolder.
QStringList incomingFilesFrom(const QStringList& arguments, const QString& workingFolder);

} // namespace orvel::host
