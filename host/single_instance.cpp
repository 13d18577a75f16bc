#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <unistd.h>

namespace orvel::host {

namespace {

// What one start says: the protocol's version, then its files.
constexpr quint32 protocolVersion = 1;
constexpr char acknowledgement = '1';

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), _name(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return QDir(runtime).filePath(QStringLiteral("orvel.socket"));
    }
    return QStringLiteral("orvel-%1").arg(::getuid());
}

bool SingleInstance::handOver(const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(timeoutMs)) {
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
    if (_server) {
        return _server->isListening();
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

void SingleInstance::accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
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
