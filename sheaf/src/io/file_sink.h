#pragma once
// A data sink writing into a file, created or truncated by create(). The
// caller closes it once the operation that wrote it has ended.
#include "io/data_source.h"

#include <QFile>
#include <QString>

namespace sheaf {

class FileSink : public DataSink {
public:
    // Opens path for writing; throws std::runtime_error when it cannot.
    static QCoro::Task<std::shared_ptr<FileSink>> create(QString path);
    static std::shared_ptr<FileSink> createNow(const QString& path);

    ~FileSink() override;

    QCoro::Task<void> write(QByteArray chunk) override;
    // Flushes and closes the first time; later calls do nothing.
    QCoro::Task<void> close();
    void closeNow();
    bool isClosed() const { return _closed; }
    QString path() const { return _file.fileName(); }

private:
    explicit FileSink(const QString& path);
    QFile _file;
    bool _closed = false;
};

} // namespace sheaf
