// Sheet editing on large files made here: an XLSX of 20,000 rows and 10
// columns (200,000 cells, the most one edited sheet may hold; the last
// column sums each row, so inserting a row at the top shifts every formula)
// is opened, one cell changed, one row inserted at the top and saved, and
// the reading, the row insertion and the writing are timed alone; a CSV
// of 200,000 fields (the session's limit) is opened, one cell changed and
// saved. The peers do the same once each: openpyxl load_workbook /
// insert_rows / save and a plain csv module round trip (bench/setup installs
// openpyxl). Their lines are printed before the benchmark table.
#include "bench_main.h"
#include "services/sheets/sheet_edit_session.h"
#include "services/sheets/xlsx_model_reader.h"
#include "services/sheets/xlsx_row_ops.h"
#include "services/sheets/xlsx_writer.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace orvel;

namespace {

constexpr int rows = 20000;
constexpr int csvRows = 18000; // 11 fields each, under the 200,000-field limit

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString inWork(const QString& name)
{
    return workDir().filePath(name);
}

QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs a python snippet; its seconds, or a negative number when it failed.
double runPython(const QString& code)
{
    QProcess process;
    process.setWorkingDirectory(workDir().path());
    QElapsedTimer timer;
    timer.start();
    process.start(python(), {QStringLiteral("-c"), code});
    if (!process.waitForFinished(900000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

const QString& workbook()
{
    static const QString path = [] {
        const QString file = inWork(QStringLiteral("big.xlsx"));
        runPython(QStringLiteral("import openpyxl\n"
                                 "wb = openpyxl.Workbook()\n"
                                 "ws = wb.active\n"
                                 "for r in range(1, %1 + 1):\n"
                                 "    ws.append([r * 10 + c for c in range(9)] + ['=SUM(A%d:I%d)' % (r, r)])\n"
                                 "wb.save('%2')\n")
                      .arg(rows)
                      .arg(file));
        return file;
    }();
    return path;
}

const QString& csvFile()
{
    static const QString path = [] {
        const QString file = inWork(QStringLiteral("big.csv"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        for (int r = 0; r < csvRows; ++r) {
            QByteArray line;
            for (int c = 0; c < 10; ++c) {
                line += (c ? "," : "") + QByteArray::number(r * 10 + c) + (c == 3 ? "\"\"quoted, text\"" : "");
            }
            out.write(line.replace("\"\"quoted", ",\"quoted") + "\r\n");
        }
        return file;
    }();
    return path;
}

void BM_XlsxEditInsertTopSave(benchmark::State& state)
{
    const QString source = workbook();
    for (auto _ : state) {
        auto session = testing::runTask(SheetEditSession::open(source), 600000);
        session->setCell(0, 5, 0, QStringLiteral("changed"));
        session->insertRow(0, 0);
        testing::runTask(session->save(inWork(QStringLiteral("out.xlsx"))), 600000);
    }
}

void BM_CsvEditSave(benchmark::State& state)
{
    const QString source = csvFile();
    for (auto _ : state) {
        auto session = testing::runTask(SheetEditSession::open(source), 600000);
        session->setCell(0, 5, 0, QStringLiteral("changed"));
        testing::runTask(session->save(inWork(QStringLiteral("out.csv"))), 600000);
    }
}

// The two background steps alone, without the file system and the worker.
void BM_XlsxReadModel(benchmark::State& state)
{
    QFile file(workbook());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        benchmark::DoNotOptimize(readXlsx(bytes));
    }
}

void BM_XlsxWriteAfterInsertTop(benchmark::State& state)
{
    QFile file(workbook());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    XlsxModel model = readXlsx(bytes);
    expandSharedFormulas(model);
    shiftRows(model, 0, 0, true);
    const QList<RowOp> ops{RowOp{0, 0, true}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeXlsx(bytes, model, ops));
    }
}

// The row insertion alone, as the session makes it (checks, shared formula
// expansion, renumbering and every formula shifted), on a fresh copy of the
// model each time.
void BM_XlsxInsertTopRow(benchmark::State& state)
{
    QFile file(workbook());
    file.open(QIODevice::ReadOnly);
    const XlsxModel opened = readXlsx(file.readAll());
    XlsxModel model;
    for (auto _ : state) {
        state.PauseTiming();
        model = opened; // the last copy goes here, untimed
        model.sheets.detach(); // and the new one is made here, not by the first change
        state.ResumeTiming();
        QStringList unfollowed;
        checkRowOp(model.sheets[0], 0, true);
        expandSharedFormulas(model);
        shiftRows(model, 0, 0, true, &unfollowed);
        benchmark::DoNotOptimize(unfollowed);
    }
}

BENCHMARK(BM_XlsxReadModel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsxInsertTopRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XlsxWriteAfterInsertTop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsxEditInsertTopSave)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvEditSave)->Unit(benchmark::kMillisecond)->Iterations(1);

void printPeers()
{
    const double openpyxl = runPython(QStringLiteral("import openpyxl\n"
                                                     "wb = openpyxl.load_workbook('%1')\n"
                                                     "ws = wb.active\n"
                                                     "ws['A6'] = 'changed'\n"
                                                     "ws.insert_rows(1)\n"
                                                     "wb.save('peer.xlsx')\n")
                                          .arg(workbook()));
    const double csvPeer = runPython(QStringLiteral("import csv\n"
                                                    "rows = list(csv.reader(open('%1', newline='')))\n"
                                                    "rows[5][0] = 'changed'\n"
                                                    "csv.writer(open('peer.csv', 'w', newline='')).writerows(rows)\n")
                                         .arg(csvFile()));
    std::printf("peer openpyxl load/insert_rows/save of %d x 10: %.3f s\n", rows, openpyxl);
    std::printf("peer python csv round trip of %d x 11: %.3f s\n", csvRows, csvPeer);
}

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::core);
    setup.beforeRun = [] {
        printPeers();
    };
    return setup;
}
