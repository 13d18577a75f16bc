#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::host {

namespace {

// What one start says: the protocol's version, then its files.
constexpr quint32 protocolVersion = 1;
constexpr char acknowledgement = '1';

// Whoever is at the other end of a connected socket must be this same user:
// a window of another user's would receive the paths, a start of another
// user's would open files in this window.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    const auto descriptor = socket.socketDescriptor();
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof(peer) && peer.uid == ::geteuid();
}

// A folder only this user may enter, as the application's makePrivateFolder
// makes it (the host does not link the application): made 0700, or tightened
// when it is this user's; a link, a file or another user's folder is refused.
bool makeOwnFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    return (info.st_mode & 07777) == 0700 || ::chmod(name.constData(), 0700) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), _name(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return QDir(runtime).filePath(QStringLiteral("orvel.socket"));
    }
    // The shared temporary folder is everybody's: another user could hold the
    // socket's name there, so it goes into a folder of this user's own.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("orvel-%1").arg(::geteuid()));
    if (!makeOwnFolder(folder)) {
        qWarning("Orvel: %s is not a folder of this user's own; this window opens without taking later starts",
                 qPrintable(folder));
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("orvel.socket"));
}

bool SingleInstance::handOver(const QStringList& files, int timeoutMs)
{
    if (_name.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    if (!peerIsThisUser(socket)) {
        qWarning("Orvel: %s is held by another user; this start opens its own window", qPrintable(_name));
        return false;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << protocolVersion << files;
    }
    QByteArray framed;
    {
        QDataStream out(&framed, QIODevice::WriteOnly);
        out << quint32(message.size());
    }
    framed += message;
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // Taken only when the other window says so: a hung one leaves this start to open a window.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == acknowledgement;
}

bool SingleInstance::listen()
{
    if (_closed) {
        return false;
    }
    if (_server) {
        return _server->isListening();
    }
    if (_name.isEmpty()) {
        return false;
    }
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_name)) {
        // Left behind by a program that ended without closing it: nobody
        // answered handOver, so it is taken over.
        QLocalServer::removeServer(_name);
        if (!_server->listen(_name)) {
            return false;
        }
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::listening() const
{
    return _server && _server->isListening();
}

void SingleInstance::close()
{
    _closed = true;
    if (_server && _server->isListening()) {
        _server->close();
    }
    if (!_name.isEmpty()) {
        QLocalServer::removeServer(_name);
    }
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard) {
                return;
            }
            QLocalSocket* s = guard.data();
            if (s->bytesAvailable() < qint64(sizeof(quint32))) {
                return;
            }
            quint32 size = 0;
            {
                QDataStream in(s->peek(sizeof(quint32)));
                in >> size;
            }
            if (size > maxMessageBytes) {
                s->abort();
                return;
            }
            if (s->bytesAvailable() < qint64(sizeof(quint32) + size)) {
                return;
            }
            s->read(sizeof(quint32));
            QDataStream in(s->read(size));
            in.setVersion(QDataStream::Qt_6_4);
            quint32 version = 0;
            QStringList files;
            in >> version >> files;
            if (in.status() != QDataStream::Ok || version != protocolVersion) {
                s->abort();
                return;
            }
            s->putChar(acknowledgement);
            s->flush();
            s->disconnectFromServer();
            emit received(files);
        });
    }
}

QStringList incomingFilesFrom(const QStringList& arguments, const QString& workingFolder)
{
    QStringList files;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-')) {
            continue;
        }
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            if (!url.isLocalFile()) {
                continue;
            }
            path = url.toLocalFile();
        } else if (argument.contains(QLatin1String("://")) && !QUrl(argument).scheme().isEmpty()) {
            continue; // a web address is no file to open
        }
        files.append(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path)));
    }
    return files;
}

} // namespace orvel::host
