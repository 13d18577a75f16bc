#include "services/ocr/recognizer_pool.h"

#include "core/operation_error.h"
#include "core/run_on_worker.h"
#include "services/ocr/text_recognizer.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

QImage pictureOrFail(QImage image, const QString& what)
{
    if (image.isNull()) {
        throw OperationError(QStringLiteral("The picture could not be decoded: ") + what);
    }
    return image;
}

} // namespace

RecognizerPool::RecognizerPool(QString dataFolder) : _dataFolder(std::move(dataFolder)) {}

RecognizerPool::~RecognizerPool() = default;

int RecognizerPool::width()
{
    return std::clamp(QThread::idealThreadCount(), 1, maxRecognizers);
}

QThreadPool* RecognizerPool::threads()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(width());
        return true;
    }();
    (void)configured;
    return &pool;
}

std::unique_ptr<TextRecognizer> RecognizerPool::take()
{
    {
        const std::lock_guard lock(_mutex);
        if (!_idle.empty()) {
            std::unique_ptr<TextRecognizer> recognizer = std::move(_idle.back());
            _idle.pop_back();
            return recognizer;
        }
    }
    return std::make_unique<TextRecognizer>(_dataFolder);
}

template <typename Read>
auto RecognizerPool::use(Read read)
{
    std::unique_ptr<TextRecognizer> recognizer = take();
    try {
        auto result = read(*recognizer);
        giveBack(std::move(recognizer));
        return result;
    } catch (...) {
        giveBack(std::move(recognizer));
        throw;
    }
}

void RecognizerPool::giveBack(std::unique_ptr<TextRecognizer> recognizer)
{
    const std::lock_guard lock(_mutex);
    _idle.push_back(std::move(recognizer));
}

int RecognizerPool::idleCount() const
{
    const std::lock_guard lock(_mutex);
    return int(_idle.size());
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled,
                                                        TextLayout layout)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, path, cancelled, layout] {
        const QImage image = pictureOrFail(TextRecognizer::loadFile(path), path);
        return self->use(
            [&](TextRecognizer& recognizer) { return recognizer.readLines(image, cancelled.get(), layout); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, bytes, cancelled] {
        const QImage image = pictureOrFail(TextRecognizer::loadBytes(bytes), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) { return recognizer.readLines(image, cancelled.get()); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

QCoro::Task<QString> RecognizerPool::textOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, path, cancelled] {
        const QImage image = pictureOrFail(TextRecognizer::loadFile(path), path);
        return self->use([&](TextRecognizer& recognizer) { return recognizer.readText(image, cancelled.get()); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

QCoro::Task<QString> RecognizerPool::textOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, bytes, cancelled] {
        const QImage image = pictureOrFail(TextRecognizer::loadBytes(bytes), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) { return recognizer.readText(image, cancelled.get()); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfRows(sheaf::RenderedPage rows,
                                                        std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, rows, cancelled] {
        const QImage image =
            pictureOrFail(TextRecognizer::loadRows(rows.data, rows.width, rows.height), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) { return recognizer.readLines(image, cancelled.get()); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

QCoro::Task<QString> RecognizerPool::textOfRows(sheaf::RenderedPage rows, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, rows, cancelled] {
        const QImage image =
            pictureOrFail(TextRecognizer::loadRows(rows.data, rows.width, rows.height), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) { return recognizer.readText(image, cancelled.get()); });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_return co_await std::move(work);
}

} // namespace orvel
