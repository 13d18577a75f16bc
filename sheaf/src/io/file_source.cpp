#include "io/file_source.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace sheaf {

FileSource::FileSource(QString path)
    : _path(std::move(path))
    , _length(QFileInfo(_path).size())
{
}

FileSource::FileSource(QString path, qint64 length)
    : _path(std::move(path))
    , _length(length)
{
}

QByteArray FileSource::readAtNow(qint64 offset, qint64 count) const
{
    if (offset < 0 || count < 0) {
        throw std::invalid_argument("negative offset or count");
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(_path, file.errorString()).toStdString());
    }
    if (!file.seek(offset)) {
        throw std::runtime_error(QStringLiteral("Cannot seek in %1: %2").arg(_path, file.errorString()).toStdString());
    }
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const qint64 n = file.read(bytes.data() + got, count - got);
        if (n < 0) {
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(_path, file.errorString()).toStdString());
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

QCoro::Task<QByteArray> FileSource::readAt(qint64 offset, qint64 count)
{
    co_return readAtNow(offset, count);
}

} // namespace sheaf
