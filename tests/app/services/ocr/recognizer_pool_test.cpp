#include "services/ocr/recognizer_pool.h"

#include "core/text_recognition_data.h"
#include "support/run_task.h"
#include "support/text_scan_fixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <vector>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Every reading started before the first is awaited, so they overlap as a
// document's pages do.
QCoro::Task<QStringList> readAllAtOnce(std::shared_ptr<RecognizerPool> pool, QByteArray png, int count)
{
    std::vector<QCoro::Task<QString>> readings;
    for (int i = 0; i < count; ++i) {
        readings.push_back(pool->textOfBytes(png));
    }
    QStringList texts;
    for (QCoro::Task<QString>& reading : readings) {
        texts.append((co_await std::move(reading)).trimmed());
    }
    co_return texts;
}

} // namespace

// Each recogniser at work holds a model of its own: more pictures than the
// bound read at once share the bound's recognisers, whatever the core count.
TEST(RecognizerPoolTest, ManyPicturesReadAtOnceLoadNoMoreRecognizersThanTheBound)
{
    const QString data = defaultTextRecognitionDataFolder();
    ASSERT_TRUE(hasTextRecognitionData(data)) << "the recogniser's language data is not installed";
    const QImage picture =
        drawTextScan({QStringLiteral("Alpha apples")}, 700, 200, QStringLiteral("DejaVu Sans"), 50, 60).image;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    const auto pool = std::make_shared<RecognizerPool>(data);
    const int count = RecognizerPool::maxRecognizers + 2;
    const QStringList texts = runTask(readAllAtOnce(pool, png, count));
    EXPECT_EQ(texts, QStringList(count, QStringLiteral("Alpha apples")));
    EXPECT_GE(pool->idleCount(), 1);
    EXPECT_LE(pool->idleCount(), RecognizerPool::maxRecognizers);
    EXPECT_LE(RecognizerPool::width(), RecognizerPool::maxRecognizers);
}
