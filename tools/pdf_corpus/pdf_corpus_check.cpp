// Runs the engine's steps over one PDF and prints one line: "ok", "error:
// <step>: <text>" (the engine refused the file or a step, cleanly) or
// "lost: <what>" (a save that reported success gave back a different
// document). tools/pdf-corpus runs it once per file, in its own process
// under a time limit, so crashes and hangs show up there.
//
// Steps: open with page facts, render the first, middle and last pages,
// extract their text, search, open an editor and save, open the saved file
// again and compare page count, text and pixels.
//
// With --operations it runs the PDF service's operations over the file
// instead, one line each (see pdf_corpus_ops.cpp).
#include "engine_harness.h"
#include "pdf_corpus_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <string>

using namespace engine_test;

namespace {

struct Look {
    int pageCount = 0;
    std::vector<int> samples;
    std::vector<QImage> images; // null where the page did not render
    std::vector<QString> texts;
    std::vector<bool> textRead; // false where the extraction failed
    QString error; // the first step that failed
};

void noteError(Look& look, const QString& text)
{
    if (look.error.isEmpty()) look.error = text;
}

QString errorOf(const QVariantMap& answer)
{
    return answer.value("error").toString();
}

// Opens pdf and looks at it; samples are taken from the document unless given.
bool lookAt(Engine& engine, int64_t lane, const QByteArray& pdf, Look& look, const std::vector<int>* samples)
{
    Source src { pdf };
    QVariantMap opened = engine.run(lane, Request("open").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    if (opened.contains("error")) {
        noteError(look, "open: " + errorOf(opened));
        return false;
    }
    const int64_t handle = opened.value("handleId").toLongLong();
    look.pageCount = opened.value("pageCount").toInt();
    const QVariantList pages = opened.value("pages").toList();
    for (const QVariant& p : pages) {
        QVariantMap page = p.toMap();
        double w = page.value("width").toDouble(), h = page.value("height").toDouble();
        if (!(w > 0 && h > 0 && w < 1e6 && h < 1e6))
            noteError(look, QString("page facts: page %1 is %2 x %3 pt").arg(page.value("index").toInt()).arg(w).arg(h));
    }
    if (samples) {
        look.samples = *samples;
    } else if (look.pageCount > 0) {
        std::set<int> unique { 0, look.pageCount / 2, look.pageCount - 1 };
        look.samples.assign(unique.begin(), unique.end());
    }

    Sink frames;
    QVariantMap rendered = engine.run(lane,
        Request("render").i("handleId", handle).ints("pageIndices", look.samples).i("maxWidth", 300)
            .i("maxHeight", 300).bytes(),
        {}, { &frames });
    look.images.assign(look.samples.size(), QImage());
    if (rendered.contains("error")) noteError(look, "render: " + errorOf(rendered));
    try {
        std::vector<QByteArray> split = splitFrames(frames.data);
        for (size_t i = 0; i < split.size() && i < look.samples.size(); ++i) {
            QVariantMap frame = decodeAnswer(split[i]);
            if (frame.contains("error"))
                noteError(look, QString("render page %1: %2").arg(look.samples[i]).arg(errorOf(frame)));
            else look.images[i] = QImage::fromData(frame.value("data").toByteArray(), "PNG");
        }
    } catch (const std::exception& e) {
        noteError(look, QString("render: %1").arg(e.what()));
    }

    for (int index : look.samples) {
        QVariantMap text
            = engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", index).bytes());
        if (text.contains("error")) noteError(look, QString("extract page %1: %2").arg(index).arg(errorOf(text)));
        look.texts.push_back(text.value("text").toString().simplified());
        look.textRead.push_back(!text.contains("error"));
    }
    QVariantMap found = engine.run(lane, Request("search").i("handleId", handle).s("query", "page").bytes());
    if (found.contains("error")) noteError(look, "search: " + errorOf(found));
    engine.run(lane, Request("docDispose").i("handleId", handle).bytes());
    return true;
}

// Mean absolute difference per channel, 0..255; infinite when sizes differ.
double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return INFINITY;
    QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        auto q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

QString check(const QByteArray& pdf)
{
    Engine engine;
    const int64_t lane = engine.spawn();
    Look before;
    if (!lookAt(engine, lane, pdf, before, nullptr)) return "error: " + before.error;

    Source src { pdf };
    QVariantMap editor
        = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    if (editor.contains("error")) return "error: editor open: " + errorOf(editor);
    Sink saved;
    QVariantMap save = engine.run(lane,
        Request("editorSave").i("handleId", editor.value("handleId").toLongLong()).i("saveMode", 0)
            .b("compress", true).b("garbageCollect", true).i("encryptMode", 0).bytes(),
        {}, { &saved });
    engine.run(lane, Request("editorDispose").i("handleId", editor.value("handleId").toLongLong()).bytes());
    if (save.contains("error")) return "error: save: " + errorOf(save);

    // The saved file is looked at under the engine's own page time: a page
    // just under the small budget before the save may come out just over it
    // after, which would count as lost though nothing changed.
    const QByteArray small = qgetenv("ORVEL_ENGINE_PAGE_SECONDS");
    qunsetenv("ORVEL_ENGINE_PAGE_SECONDS");
    const int64_t unhurried = engine.spawn();
    if (!small.isNull()) qputenv("ORVEL_ENGINE_PAGE_SECONDS", small);
    Look after;
    if (!lookAt(engine, unhurried, saved.data, after, &before.samples))
        return "lost: the saved file: " + after.error;
    if (after.pageCount != before.pageCount)
        return QString("lost: %1 pages saved as %2").arg(before.pageCount).arg(after.pageCount);
    for (size_t i = 0; i < before.samples.size(); ++i) {
        if (before.textRead[i] && before.texts[i] != after.texts[i]) return QString("lost: the text of page %1").arg(before.samples[i]);
        if (!before.images[i].isNull() && difference(before.images[i], after.images[i]) > 1.0)
            return QString("lost: the look of page %1").arg(before.samples[i]);
    }
    if (!before.error.isEmpty()) return "error: " + before.error;
    return QString("ok: %1 pages").arg(before.pageCount);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--operations") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        // The service's bridge loads the built engine beside this program's folder.
        if (qEnvironmentVariableIsEmpty("ORVEL_PDF_ENGINE")) {
            const QString engine = QDir(QCoreApplication::applicationDirPath())
                                       .absoluteFilePath(QStringLiteral("../data/liborvel_pdf_engine.so"));
            if (QFileInfo::exists(engine)) qputenv("ORVEL_PDF_ENGINE", QFile::encodeName(QDir::cleanPath(engine)));
        }
        pdf_corpus_ops::runOperations(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdf_corpus_check [--operations] FILE.pdf\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("error: cannot read the file\n");
        return 0;
    }
    QString line;
    try {
        line = check(file.readAll());
    } catch (const std::exception& e) {
        line = QString("error: %1").arg(e.what());
    }
    std::printf("%s\n", line.simplified().toUtf8().constData());
    return 0;
}
