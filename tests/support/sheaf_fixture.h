#pragma once
// Test helpers for the bridge: in-memory sources and sinks (a source can be
// held shut until the test opens it, to keep an engine job waiting), and a
// generator of small valid PDFs.
#include "sheaf/io/data_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <vector>

namespace sheaf_test {

class MemorySource : public sheaf::DataSource {
public:
    explicit MemorySource(QByteArray data)
        : data(std::move(data))
    {
    }
    qint64 length() const override { return data.size(); }
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override;

    // While closed, reads wait until open() is called.
    void close() { gateOpen = false; }
    void open();

    QByteArray data;
    bool fail = false;
    int reads = 0;
    int waiting = 0;

private:
    bool gateOpen = true;
    std::vector<std::coroutine_handle<>> waiters;
    friend struct GateAwaiter;
};

class MemorySink : public sheaf::DataSink {
public:
    QCoro::Task<void> write(QByteArray chunk) override;
    QByteArray data;
    bool fail = false;
    int writes = 0;
};

// One page per entry, the text drawn in Helvetica 12 pt; sizes in points.
QByteArray makePdf(const QStringList& pageTexts, double width = 612, double height = 792, int rotation = 0);

// Pages of text whose last page's content stream is padded with paddingBytes
// of comments, so that rendering that page reads blocks the open did not.
QByteArray makePdfWithFarLastPage(const QStringList& pageTexts, int paddingBytes);

// A tiny JPEG and PNG made with Qt.
QByteArray makeJpeg(int width, int height);
QByteArray makePng(int width, int height);

} // namespace sheaf_test

#include "bridge/protocol/wire_value.h"
#include "bridge/router.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>

namespace sheaf_test {

struct LoggedRequest {
    QString op;
    sheaf::WireMap fields;
};

// Decodes a request the way the engine reads it (nested maps stay bytes).
LoggedRequest decodeRequest(const QByteArray& bytes);

// Records every request a router places on a lane.
class RequestLog {
public:
    explicit RequestLog(const std::shared_ptr<sheaf::Router>& router);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;
    QList<LoggedRequest> requests;
    QStringList ops() const;
    // The requests of one operation (for editorMutate: of one edit op).
    QList<LoggedRequest> of(const QString& op) const;

private:
    std::weak_ptr<sheaf::Router> _router;
};

template <typename T>
QCoro::Task<QList<T>> collect(QCoro::AsyncGenerator<T> generator)
{
    QList<T> out;
    auto it = co_await generator.begin();
    while (it != generator.end()) {
        out.append(*it);
        co_await ++it;
    }
    co_return out;
}

// Writes bytes to path; throws on failure.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace sheaf_test
