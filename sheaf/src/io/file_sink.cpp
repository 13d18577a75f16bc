#include "io/file_sink.h"

#include <stdexcept>

namespace sheaf {

FileSink::FileSink(const QString& path)
    : _file(path)
{
}

FileSink::~FileSink()
{
    closeNow();
}

std::shared_ptr<FileSink> FileSink::createNow(const QString& path)
{
    std::shared_ptr<FileSink> sink(new FileSink(path));
    if (!sink->_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        sink->_closed = true;
        throw std::runtime_error(
            QStringLiteral("Cannot open %1 for writing: %2").arg(path, sink->_file.errorString()).toStdString());
    }
    return sink;
}

QCoro::Task<std::shared_ptr<FileSink>> FileSink::create(QString path)
{
    co_return createNow(path);
}

QCoro::Task<void> FileSink::write(QByteArray chunk)
{
    if (_closed) {
        throw std::runtime_error(QStringLiteral("Write to closed file %1").arg(_file.fileName()).toStdString());
    }
    qint64 done = 0;
    while (done < chunk.size()) {
        const qint64 n = _file.write(chunk.constData() + done, chunk.size() - done);
        if (n <= 0) {
            throw std::runtime_error(
                QStringLiteral("Cannot write %1: %2").arg(_file.fileName(), _file.errorString()).toStdString());
        }
        done += n;
    }
    co_return;
}

void FileSink::closeNow()
{
    if (_closed) {
        return;
    }
    _closed = true;
    _file.flush();
    _file.close();
}

QCoro::Task<void> FileSink::close()
{
    closeNow();
    co_return;
}

} // namespace sheaf
