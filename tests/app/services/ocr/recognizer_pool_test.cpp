#include "services/ocr/recognizer_pool.h"

#include "core/text_recognition_data.h"
#include "support/run_task.h"
#include "support/text_scan_fixture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRectF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Every reading started before the first is awaited, so they overlap as a
// document's pages do.
QCoro::Task<QStringList> readAllAtOnce(std::shared_ptr<RecognizerPool> pool, QByteArray png, int count)
{
    std::vector<QCoro::Task<OcrText>> readings;
    for (int i = 0; i < count; ++i) {
        readings.push_back(pool->textOfBytes(png));
    }
    QStringList texts;
    for (QCoro::Task<OcrText>& reading : readings) {
        const OcrText read = co_await std::move(reading);
        texts.append(read.text.trimmed());
    }
    co_return texts;
}

QByteArray pngOf(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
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
    const QByteArray png = pngOf(picture);
    ASSERT_FALSE(png.isEmpty());

    const auto pool = std::make_shared<RecognizerPool>(data);
    const int count = RecognizerPool::maxRecognizers + 2;
    const QStringList texts = runTask(readAllAtOnce(pool, png, count));
    EXPECT_EQ(texts, QStringList(count, QStringLiteral("Alpha apples")));
    EXPECT_GE(pool->idleCount(), 1);
    EXPECT_LE(pool->idleCount(), RecognizerPool::maxRecognizers);
    EXPECT_LE(RecognizerPool::width(), RecognizerPool::maxRecognizers);
}

// Recognisers loaded ahead are the ones the readings use. A pool that ends
// while another holds recognisers frees only what none of them uses
// (Tesseract keeps the word list for the whole process), and a pool made
// after the last one ended reads the same lines again.
TEST(RecognizerPoolTest, RecognizersLoadedAheadOrAfterAnotherPoolEndedReadTheSame)
{
    const QString data = defaultTextRecognitionDataFolder();
    ASSERT_TRUE(hasTextRecognitionData(data)) << "the recogniser's language data is not installed";
    const QString words = QStringLiteral("Quarterly invoices from the harbour warehouse");
    const QByteArray png = pngOf(drawTextScan({words}, 1400, 200, QStringLiteral("DejaVu Serif"), 50, 60).image);

    auto first = std::make_shared<RecognizerPool>(data);
    runTask(first->load(2));
    EXPECT_EQ(first->loadedCount(), 2);
    EXPECT_EQ(first->idleCount(), 2);
    EXPECT_EQ(runTask(readAllAtOnce(first, png, 2)), QStringList(2, words));
    runTask(first->load(1));
    EXPECT_EQ(first->loadedCount(), 2); // the readings and the smaller load took the loaded ones
    const QList<OcrLine> lines = runTask(first->linesOfBytes(png));
    ASSERT_EQ(lines.size(), 1);

    auto second = std::make_shared<RecognizerPool>(data);
    EXPECT_EQ(runTask(readAllAtOnce(second, png, 1)), QStringList{words});
    second.reset();
    EXPECT_EQ(runTask(readAllAtOnce(first, png, 2)), QStringList(2, words));

    first.reset();
    const auto third = std::make_shared<RecognizerPool>(data);
    const QList<OcrLine> again = runTask(third->linesOfBytes(png));
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().text, lines.first().text);
    EXPECT_EQ(QRectF(again.first().left, again.first().top, again.first().width, again.first().height),
              QRectF(lines.first().left, lines.first().top, lines.first().width, lines.first().height));
}

// Readings that start while the recognisers load read on those loaded (one
// load at a time, never more models than the load and the readings need);
// a cancelled load stops before its next model.
TEST(RecognizerPoolTest, ReadingsDuringALoadShareItsRecognizersAndACancelledLoadStops)
{
    const QString data = defaultTextRecognitionDataFolder();
    ASSERT_TRUE(hasTextRecognitionData(data)) << "the recogniser's language data is not installed";
    const QByteArray png =
        pngOf(drawTextScan({QStringLiteral("Alpha apples")}, 700, 200, QStringLiteral("DejaVu Sans"), 50, 60).image);

    const auto pool = std::make_shared<RecognizerPool>(data);
    QCoro::Task<void> loading = pool->load(2);
    EXPECT_EQ(runTask(readAllAtOnce(pool, png, 2)), QStringList(2, QStringLiteral("Alpha apples")));
    runTask(std::move(loading));
    EXPECT_EQ(pool->loadedCount(), 2);
    EXPECT_EQ(pool->idleCount(), 2);

    const auto cancelled = std::make_shared<std::atomic_bool>(true);
    const auto stopped = std::make_shared<RecognizerPool>(data);
    runTask(stopped->load(3, cancelled));
    EXPECT_EQ(stopped->loadedCount(), 0);
}

// The script detection runs only when asked: lines read for a text layer
// carry no detected script, and the same lines and boxes as lines read with
// it, from encoded bytes and from a page's bare rows alike.
TEST(RecognizerPoolTest, LinesReadWithoutTheScriptDetectionAreTheSameLinesWithoutItsAnswer)
{
    const QString data = defaultTextRecognitionDataFolder();
    ASSERT_TRUE(hasTextRecognitionData(data)) << "the recogniser's language data is not installed";
    ASSERT_TRUE(QFileInfo(data + QStringLiteral("/osd.traineddata")).size() > 0)
        << "the script detection's data is not installed";
    const QStringList page = {
        QStringLiteral("The quarterly report shows steady growth in every region"),
        QStringLiteral("Shipping costs fell while orders from new customers rose"),
        QStringLiteral("Please review the attached figures before Friday morning"),
    };
    const QImage picture =
        drawTextScan(page, 2480, 560, QStringLiteral("DejaVu Sans"), 44).image.convertToFormat(QImage::Format_RGB888);
    const QByteArray png = pngOf(picture);
    sheaf::RenderedPage rows{picture.width(), picture.height(), {}};
    for (int y = 0; y < picture.height(); ++y) {
        rows.data.append(reinterpret_cast<const char*>(picture.constScanLine(y)), qsizetype(picture.width()) * 3);
    }

    const auto pool = std::make_shared<RecognizerPool>(data);
    struct Case {
        const char* what;
        ScriptDetection detection;
        bool fromRows;
    };
    const Case cases[] = {
        {"bytes, asked", ScriptDetection::ask, false},
        {"bytes, skipped", ScriptDetection::skip, false},
        {"rows, asked", ScriptDetection::ask, true},
        {"rows, skipped", ScriptDetection::skip, true},
    };
    QList<OcrLine> first;
    for (const Case& c : cases) {
        const QList<OcrLine> lines = c.fromRows ? runTask(pool->linesOfRows(rows, {}, 300, c.detection))
                                                : runTask(pool->linesOfBytes(png, {}, c.detection));
        ASSERT_EQ(lines.size(), page.size()) << c.what;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines.at(i).text, page.at(i)) << c.what;
            EXPECT_EQ(lines.at(i).script.detectedScript.isEmpty(), c.detection == ScriptDetection::skip)
                << c.what << ": " << lines.at(i).script.detectedScript.toStdString();
            EXPECT_GT(lines.at(i).script.letterWords, 0) << c.what;
        }
        if (first.isEmpty()) {
            first = lines;
            continue;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(QRectF(lines.at(i).left, lines.at(i).top, lines.at(i).width, lines.at(i).height),
                      QRectF(first.at(i).left, first.at(i).top, first.at(i).width, first.at(i).height))
                << c.what;
        }
    }
}

// The whole text of a picture, and the lines of a picture file, ask the
// script detection only when told, as the lines of a page do: the text of
// Extract text asks, the text of a handwriting reading does not.
TEST(RecognizerPoolTest, TextAndFileReadingsAskTheScriptDetectionOnlyWhenTold)
{
    const QString data = defaultTextRecognitionDataFolder();
    ASSERT_TRUE(hasTextRecognitionData(data)) << "the recogniser's language data is not installed";
    ASSERT_TRUE(QFileInfo(data + QStringLiteral("/osd.traineddata")).size() > 0)
        << "the script detection's data is not installed";
    const QStringList page = {
        QStringLiteral("The quarterly report shows steady growth in every region"),
        QStringLiteral("Shipping costs fell while orders from new customers rose"),
        QStringLiteral("Please review the attached figures before Friday morning"),
    };
    const QImage picture =
        drawTextScan(page, 2480, 560, QStringLiteral("DejaVu Sans"), 44).image.convertToFormat(QImage::Format_RGB888);
    const QByteArray png = pngOf(picture);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(picture.save(file));
    sheaf::RenderedPage rows{picture.width(), picture.height(), {}};
    for (int y = 0; y < picture.height(); ++y) {
        rows.data.append(reinterpret_cast<const char*>(picture.constScanLine(y)), qsizetype(picture.width()) * 3);
    }

    const auto pool = std::make_shared<RecognizerPool>(data);
    enum class Source { textOfBytes, textOfRows, textOfFile, linesOfFile };
    struct Case {
        const char* what;
        Source source;
    };
    const Case cases[] = {{"the text of bytes", Source::textOfBytes},
                          {"the text of rows", Source::textOfRows},
                          {"the text of a file", Source::textOfFile},
                          {"the lines of a file", Source::linesOfFile}};
    for (const Case& c : cases) {
        for (const ScriptDetection detection : {ScriptDetection::ask, ScriptDetection::skip}) {
            QString text;
            QStringList detected;
            if (c.source == Source::linesOfFile) {
                const QList<OcrLine> lines = runTask(pool->linesOfFile(file, {}, TextLayout::blocks, detection));
                for (const OcrLine& line : lines) {
                    text += line.text + QLatin1Char('\n');
                    detected.append(line.script.detectedScript);
                }
            } else {
                const OcrText read = c.source == Source::textOfBytes ? runTask(pool->textOfBytes(png, {}, detection))
                    : c.source == Source::textOfRows ? runTask(pool->textOfRows(rows, {}, 300, detection))
                                                     : runTask(pool->textOfFile(file, {}, detection));
                text = read.text;
                detected.append(read.script.detectedScript);
                EXPECT_GT(read.script.letterWords, 0) << c.what;
            }
            const bool asked = detection == ScriptDetection::ask;
            EXPECT_GE(wordRecall(page.join(QLatin1Char(' ')).split(QLatin1Char(' ')), text), 0.95)
                << c.what << ": " << text.toStdString();
            ASSERT_FALSE(detected.isEmpty()) << c.what;
            for (const QString& script : detected) {
                EXPECT_EQ(script, asked ? QStringLiteral("Latin") : QString()) << c.what << " asked " << asked;
            }
        }
    }
}
