#include "core/staging_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace orvel {

QString uniqueStagingPath(const QString& target)
{
    static std::atomic<quint64> counter{0};
    const QFileInfo info(target);
    const QString token = QStringLiteral("%1-%2-%3")
                              .arg(qint64(::getpid()))
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++counter);
    // A name is at most 255 bytes: a long target's name is shortened here so
    // that every file that can be named can be written.
    constexpr qsizetype maxName = 255;
    const QString tail = QLatin1Char('.') + token + QStringLiteral(".part");
    QString name = info.fileName();
    while (!name.isEmpty() && QFile::encodeName(QLatin1Char('.') + name + tail).size() > maxName) {
        // A character outside the basic plane goes whole: half of it is no
        // character and would be written as a replacement byte sequence.
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() && name.at(name.size() - 2).isHighSurrogate() ? 2 : 1);
    }
    return QDir(info.absolutePath()).filePath(QLatin1Char('.') + name + tail);
}

bool isStagingName(const QString& fileName)
{
    static const QRegularExpression staging(
        QStringLiteral(R"(^\..+\.(?:[0-9]+-[0-9]+-[0-9]+|[0-9]{16,}-[0-9]+)\.part$)"),
        QRegularExpression::DotMatchesEverythingOption);
    return staging.match(fileName).hasMatch();
}

int createStagingFile(const QString& path, int mode)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode_t(mode));
}

} // namespace orvel
