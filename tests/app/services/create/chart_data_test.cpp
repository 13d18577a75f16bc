// Chart data from typed and pasted cells, the axis steps and tick labels,
// and the three kinds painted: colours at known points, and the whole
// picture against the references in tests/data/create (ORVEL_WRITE_CHART_REFERENCES=1
// writes them anew after a deliberate change of the drawing).
#include "services/create/chart_data.h"

#include "services/templates/template_service.h"
#include "../templates/template_fonts.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <gtest/gtest.h>

using namespace orvel;

namespace {

class ChartPaintTest : public ::testing::Test {
protected:
    // The painted text must use the same fonts on each machine, or the reference pictures would
    // not match.
    void SetUp() override { orvel::testing::loadTemplateFonts(); }
};

ChartBlock chartOf(CreateGrid cells, CreateChartKind kind = CreateChartKind::bar)
{
    ChartBlock chart;
    chart.cells = std::move(cells);
    chart.kind = kind;
    return chart;
}

// Painted as the page layout paints it: recorded, then replayed at 1 pixel
// per unit.
QImage painted(const ChartBlock& chart, QSizeF size = QSizeF(300, 200))
{
    TemplatePageDrawing drawing;
    drawing.width = size.width();
    drawing.height = size.height();
    PagePictureRecorder recorder;
    QPainter& painter = *recorder.painter();
    // The white ground gives the pixel checks a known colour wherever the chart paints nothing.
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    paintChart(&painter, size, chart);
    // The picture is complete only after finish, so all painting has to come before it.
    drawing.picture = recorder.finish();
    return TemplateService::toImage(drawing, 1).convertToFormat(QImage::Format_RGB32);
}

// Compares each colour channel on its own and ignores alpha. The tolerance absorbs smoothing at
// edges.
bool near(QColor a, QRgb b, int tolerance = 12)
{
    return std::abs(a.red() - qRed(b)) <= tolerance && std::abs(a.green() - qGreen(b)) <= tolerance &&
           std::abs(a.blue() - qBlue(b)) <= tolerance;
}

// Returns the share of pixels that differ by more than 48 grey levels, then the mean difference in
// levels. Both images must have the same size, since the loops run over the first one's.
std::pair<double, double> difference(const QImage& a, const QImage& b)
{
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    qint64 far = 0;
    qint64 sum = 0;
    for (int y = 0; y < ga.height(); ++y) {
        for (int x = 0; x < ga.width(); ++x) {
            const int d = std::abs(int(ga.constScanLine(y)[x]) - int(gb.constScanLine(y)[x]));
            sum += d;
            far += d > 48 ? 1 : 0;
        }
    }
    const double count = double(ga.width()) * ga.height();
    return {far / count, sum / count};
}

} // namespace

TEST(ChartData, ReadsNumbersAndMarksBadCells)
{
    // Row 0 holds the series names and column 0 the labels. Texts are trimmed, and a blank series
    // name is replaced by its number, here 2.
    const CreateGrid cells{{"", "Sales", " "},
                           {"Jan", "1e12", "1.5e12"},
                           {" Feb ", " 12 ", "Infinity"},
                           {"", "NaN", "1,000"},
                           {"Apr", "-3", "words"},
                           {"May", "", ".5"}};
    const ChartData bar = ChartData::of(chartOf(cells));
    EXPECT_EQ(bar.series, (QStringList{"Sales", "2"}));
    EXPECT_EQ(bar.labels, (QStringList{"Jan", "Feb", "", "Apr", "May"}));
    // Values are indexed without the header row and label column, so values[4][1] is the grid's
    // row 5, column 2.
    EXPECT_EQ(bar.values[0][0], 1e12);
    EXPECT_EQ(bar.values[1][0], 12);
    EXPECT_EQ(bar.values[3][0], -3);
    EXPECT_FALSE(bar.values[4][0].has_value());
    EXPECT_EQ(bar.values[4][1], 0.5);
    // These pairs are row and column in the whole grid, headers included. 1e12 is still accepted
    // but 1.5e12 is too large; infinity, NaN, a thousands comma and words are bad too. The empty
    // cell in row 5 is merely without a value.
    const QSet<std::pair<int, int>> badBar{{1, 2}, {2, 2}, {3, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ(bar.badCells, badBar);
    // The same negative number is bad in a pie; minus zero is not.
    CreateGrid pieCells = cells;
    pieCells[5][1] = "-0";
    const ChartData pie = ChartData::of(chartOf(pieCells, CreateChartKind::pie));
    EXPECT_TRUE(pie.badCells.contains({4, 1}));
    EXPECT_FALSE(pie.badCells.contains({5, 1}));
}

TEST(ChartData, StepsAndTickLabels)
{
    struct Step {
        double range;
        double step;
    };
    // Steps are 1, 2 or 5 times a power of ten: a range of 2400 gets 500, which makes about five
    // steps. An empty or negative range falls back to 1, so the axis never divides by zero.
    for (const Step& s : {Step{8, 2}, Step{1, 0.2}, Step{7, 2}, Step{0, 1}, Step{-3, 1}, Step{100, 20}, Step{2400, 500}}) {
        EXPECT_NEAR(chartNiceStep(s.range), s.step, 1e-12) << s.range;
    }
    struct Tick {
        double value;
        const char* text;
    };
    // Whole numbers are written without decimals or exponent. Other values get fewer decimals as
    // they grow: 0.2 has two, 12.5 one, 150.4 none. Rounding also hides the floating-point
    // remainder in the last case.
    for (const Tick& t : {Tick{250, "250"}, Tick{-4, "-4"}, Tick{0.2, "0.20"}, Tick{12.5, "12.5"}, Tick{150.4, "150"},
                          Tick{0, "0"}, Tick{2e9, "2000000000"}, Tick{0.6000000000000001, "0.60"}}) {
        EXPECT_EQ(chartTickLabel(t.value), QString::fromLatin1(t.text)) << t.value;
    }
}

TEST(ChartData, ParsesPastes)
{
    EXPECT_TRUE(parseChartPaste(" \n\t\r\n").isEmpty());
    // All three line endings occur in one paste, and each ends a row.
    EXPECT_EQ(parseChartPaste("Month\tSales\r\nJan\t5\rFeb\t7"), (CreateGrid{{"Month", "Sales"}, {"Jan", "5"}, {"Feb", "7"}}));
    // Inside quotes a comma is text and a doubled quote stands for one. A quote in the middle of a
    // cell is an ordinary character, and the trailing comma adds an empty cell.
    EXPECT_EQ(parseChartPaste("a,\"b,c\",\"say \"\"hi\"\"\"\nx\"y,2,"),
              (CreateGrid{{"a", "b,c", "say \"hi\""}, {"x\"y", "2", ""}}));
    // Text after the closing quote is joined to the cell instead of being lost.
    EXPECT_EQ(parseChartPaste("\"open\"ed,b"), (CreateGrid{{"opened", "b"}}));
    // A tab anywhere makes every line tab-separated.
    EXPECT_EQ(parseChartPaste("a,b\nc\td"), (CreateGrid{{"a,b", ""}, {"c", "d"}}));

    QStringList lines;
    for (int i = 0; i < 40; ++i) {
        lines.append(QString::number(i));
        lines.append(QString());
    }
    lines[0] = "1,2,3,4,5,6,7,8,9,10,11,12";
    // Blank lines are dropped before rows are counted: row 30 holds "30", while counting the
    // blanks would put "15" there. The grid stops at 31 rows and 9 columns, so the first line
    // loses its last three numbers.
    const CreateGrid many = parseChartPaste(lines.join('\n'));
    EXPECT_EQ(many.size(), 31);
    EXPECT_EQ(many[0].size(), 9);
    EXPECT_EQ(many[30][0], "30");
    // A single cell is cut to 60 characters.
    EXPECT_EQ(parseChartPaste(QString(70, 'x'))[0][0].size(), 60);
}

TEST(ChartData, PastesIntoTheGrid)
{
    const CreateGrid sample = ChartBlock::sampleCells("Series 1");
    const CreateGrid table = parseChartPaste("Month\tSales\nJan\t5\nFeb\t7");
    // A whole table pasted at the top left corner replaces the grid. The sample has four rows and
    // the result three, so nothing of the old data is left below.
    EXPECT_EQ(pasteIntoGrid(sample, table, 0, 0), table);
    const CreateGrid line = parseChartPaste("1,2,3");
    // A single line at the same corner has no data rows to make a chart of, and leaves the grid
    // alone.
    EXPECT_EQ(pasteIntoGrid(sample, line, 0, 0), sample);
    EXPECT_EQ(pasteIntoGrid(sample, {}, 1, 1), sample);
    // The column comes before the row in the arguments. Three cells from column 1 need four
    // columns, so the other rows are padded with empty cells to keep the grid rectangular.
    const CreateGrid wider = pasteIntoGrid(sample, line, 1, 2);
    ASSERT_EQ(wider.size(), 4);
    EXPECT_EQ(wider[2], (QStringList{"B", "1", "2", "3"}));
    EXPECT_EQ(wider[0], (QStringList{"", "Series 1", "", ""}));

    CreateGrid tall = sample;
    while (tall.size() < 31) {
        tall.append(QStringList{"x", "1"});
    }
    // Only one row is left at position 30, so the first pasted line lands there and the other two
    // are dropped.
    const CreateGrid bottom = pasteIntoGrid(tall, parseChartPaste("a,1\nb,2\nc,3"), 0, 30);
    EXPECT_EQ(bottom.size(), 31);
    EXPECT_EQ(bottom[30], (QStringList{"a", "1"}));
}

TEST_F(ChartPaintTest, BarLineAndPieAtKnownPoints)
{
    // The sample grid A 4, B 7, C 5 in 300 x 200 with its legend: the plot
    // runs from x 34 to 292 and y 8 (value 8) to 158 (value 0); slots are 86
    // wide.
    const CreateGrid sample = ChartBlock::sampleCells("Series 1");
    const QRgb blue = chartPalette(0)[0];
    const QImage bar = painted(chartOf(sample));
    // One unit is 150 / 8 = 18.75 pixels, so value v lies at y 158 - 18.75 v. The slot centres are
    // x 77, 163 and 249. Each bar is probed below its top for blue and above it for white.
    EXPECT_TRUE(near(bar.pixelColor(163, 100), blue));  // B reaches 7 (y 26.75)
    EXPECT_TRUE(near(bar.pixelColor(77, 120), blue));   // A reaches 4 (y 83)
    EXPECT_TRUE(near(bar.pixelColor(77, 70), 0xFFFFFFFF, 30));
    EXPECT_TRUE(near(bar.pixelColor(163, 20), 0xFFFFFFFF, 30));
    EXPECT_TRUE(near(bar.pixelColor(8, 190), blue));    // the legend's square, along the bottom
    EXPECT_TRUE(near(bar.pixelColor(20, 158), 0xFFFFFFFF, 30)); // left of the plot

    const QImage line = painted(chartOf(sample, CreateChartKind::line));
    EXPECT_TRUE(near(line.pixelColor(77, 83), blue));
    EXPECT_TRUE(near(line.pixelColor(163, 27), blue));
    EXPECT_TRUE(near(line.pixelColor(249, 64), blue));
    // This point lies inside where A's bar would be, so white here shows that the line chart fills
    // nothing below the line.
    EXPECT_TRUE(near(line.pixelColor(77, 120), 0xFFFFFFFF, 30));

    // Pie: the circle of 170 centred at (150, 89), A from twelve to three
    // o'clock, B to 157.5 degrees past three, C the rest.
    const QImage pie = painted(chartOf(sample, CreateChartKind::pie));
    // The values add up to 16, giving A 90, B 157.5 and C 112.5 degrees. The probes lie 60 to 70
    // pixels from the centre, well inside the radius of 85 and away from the slice borders.
    EXPECT_TRUE(near(pie.pixelColor(190, 40), chartPalette(0)[0]));
    EXPECT_TRUE(near(pie.pixelColor(162, 148), chartPalette(0)[1]));
    EXPECT_TRUE(near(pie.pixelColor(84, 65), chartPalette(0)[2]));
    EXPECT_TRUE(near(pie.pixelColor(20, 89), 0xFFFFFFFF, 30));

    // Nothing to share: only a grey ring.
    const QImage ring = painted(chartOf({{"", "S"}, {"a", ""}, {"b", "0"}}, CreateChartKind::pie));
    EXPECT_TRUE(near(ring.pixelColor(150, 89), 0xFFFFFFFF, 5));
    EXPECT_TRUE(near(ring.pixelColor(150, 5), 0xFFE1E3E6, 40));

    // Only negative values hang below a dark zero line at the top.
    const QImage negative = painted(chartOf({{"", "S"}, {"a", "-3"}, {"b", "-7"}}));
    const int slot = (292 - 34) / 2;
    // The middle of the second slot, x 227. With the zero line at y 8, the bar for -7 reaches down
    // past y 60.
    EXPECT_TRUE(near(negative.pixelColor(34 + slot + slot / 2, 60), blue));
    // The 1-pt line at y 8 covers half of rows 7 and 8.
    EXPECT_LT(std::min(negative.pixelColor(150, 7).red(), negative.pixelColor(150, 8).red()), 190);
    // x 150 lies in the gap between the two bars, so the dark pixel checked above can only come
    // from the zero line.
    EXPECT_TRUE(near(negative.pixelColor(150, 100), 0xFFFFFFFF, 30));
}

TEST_F(ChartPaintTest, MatchesTheReferencePictures)
{
    // In rewrite mode each picture is saved and the comparison left out, so such a run proves
    // nothing about the drawing.
    const bool rewrite = qEnvironmentVariableIntValue("ORVEL_WRITE_CHART_REFERENCES") == 1;
    // The empty cell for Q3 puts a missing value into the bar and line pictures.
    ChartBlock bar = chartOf({{"", "Plan", "Actual"}, {"Q1", "4", "3.5"}, {"Q2", "6", "7"}, {"Q3", "5", ""}, {"Q4", "8", "9"}});
    bar.title = QStringLiteral("Quarterly sales");
    bar.xLabel = QStringLiteral("Quarter");
    bar.yLabel = QStringLiteral("Units");
    ChartBlock line = bar;
    line.kind = CreateChartKind::line;
    line.palette = 1;
    // The shares add up to 100, so each value is also its percentage; one slice has no label.
    ChartBlock pie = chartOf({{"", "Share"}, {"North", "40"}, {"", "25"}, {"South", "5.9"}, {"West", "29.1"}},
                             CreateChartKind::pie);
    pie.title = QStringLiteral("Regions");
    pie.palette = 2;
    const QList<std::pair<const char*, ChartBlock>> charts{{"bar", bar}, {"line", line}, {"pie", pie}};
    for (const auto& [name, chart] : charts) {
        SCOPED_TRACE(name);
        const QImage image = painted(chart, QSizeF(360, 240));
        const QString reference = QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/create/chart-%1.png").arg(name);
        if (rewrite) {
            QDir().mkpath(QFileInfo(reference).absolutePath());
            ASSERT_TRUE(image.save(reference));
            continue;
        }
        const QImage expected(reference);
        // A missing reference must fail here; an empty image would have nothing to compare.
        ASSERT_FALSE(expected.isNull()) << reference.toStdString();
        ASSERT_EQ(expected.size(), image.size());
        const auto [far, mean] = difference(image, expected);
        // Small differences in smoothing are allowed: of the 86400 pixels fewer than 864 may
        // differ strongly, and the mean limit catches a slight change spread over the whole
        // picture.
        EXPECT_LT(far, 0.01);
        EXPECT_LT(mean, 2.0);
    }
}
