#include "corpus_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace pdf_corpus_ops {

namespace {

// A cell this much darker or lighter (of 255) is drawn otherwise: far above
// what recompressing a picture moves a cell's mean, far below black on a
// light fill.
constexpr int cellChange = 64;
// The share of cells that may change before the page counts as drawn
// otherwise: a stray edge or two, not an area.
constexpr double changedShare = 0.01;
constexpr int cellPixels = 4;

QImage grey(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QString percent(double share)
{
    return QString::number(share * 100, 'f', share < 0.1 ? 1 : 0) + QLatin1Char('%');
}

// The mean grey of each cell of a frame (the source's size) laid over the
// picture shifted by (dx, dy) pixels; pixels beyond the picture are left out,
// a cell with none is white.
std::vector<int> cellMeans(const QImage& picture, QSize cells, QSize frame, int dx, int dy)
{
    std::vector<int> out(size_t(cells.width()) * size_t(cells.height()), 255);
    for (int cy = 0; cy < cells.height(); ++cy) {
        const int y0 = cy * frame.height() / cells.height(), y1 = (cy + 1) * frame.height() / cells.height();
        for (int cx = 0; cx < cells.width(); ++cx) {
            const int x0 = cx * frame.width() / cells.width(), x1 = (cx + 1) * frame.width() / cells.width();
            int sum = 0, count = 0;
            for (int y = y0 + dy; y < y1 + dy; ++y) {
                if (y < 0 || y >= picture.height())
                    continue;
                const uchar* line = picture.constScanLine(y);
                for (int x = std::max(0, x0 + dx); x < std::min(picture.width(), x1 + dx); ++x) {
                    sum += line[x];
                    ++count;
                }
            }
            if (count > 0)
                out[size_t(cy) * size_t(cells.width()) + size_t(cx)] = sum / count;
        }
    }
    return out;
}

QStringList wordsOf(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The first of want's words that got lacks, counting repeats; empty when
// it has them all.
QString firstMissing(const QStringList& want, const QStringList& got)
{
    std::map<QString, int> words;
    for (const QString& word : got)
        ++words[word];
    for (const QString& word : want)
        if (--words[word] < 0)
            return word;
    return {};
}

// Whether every item of want comes in got in want's order (others between).
template <typename List>
bool inOrder(const List& want, const List& got)
{
    qsizetype at = 0;
    for (const auto& item : want) {
        while (at < got.size() && got[at] != item)
            ++at;
        if (at == got.size())
            return false;
        ++at;
    }
    return true;
}

// The letters a reader knows: no spaces, and no replacement characters
// (U+FFFD), which stand for glyphs it could not map to text.
QString letters(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    out.remove(QChar::ReplacementCharacter);
    return out;
}

// Whether found has every known letter of expected (in its order unless
// free), however the reader broke them into words: a turned page's lines
// cut and joined elsewhere, or a font the source reads only in part or not
// at all (a broken map from glyphs to text) that the output's repair reads
// whole. more: it has more letters than expected.
bool hasLetters(const QString& found, const QString& expected, WordOrder order, bool* more)
{
    const QString got = letters(found), want = letters(expected);
    *more = got.size() > want.size();
    if (got.size() < want.size())
        return false;
    if (order == WordOrder::kept)
        return inOrder(want, got);
    QString a = got, b = want;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

QString lostLook(const QImage& output, const QImage& source)
{
    const QSize was = source.size(), is = output.size();
    const auto near = [](int a, int b) { return std::abs(a - b) <= std::max(2, b / 50); };
    if (!near(is.width(), was.width()) || !near(is.height(), was.height()))
        return QStringLiteral("drawn at %1 x %2 px instead of %3 x %4")
            .arg(is.width())
            .arg(is.height())
            .arg(was.width())
            .arg(was.height());
    const QSize cells(std::max(1, (was.width() + cellPixels / 2) / cellPixels),
                      std::max(1, (was.height() + cellPixels / 2) / cellPixels));
    const QImage a = grey(output), b = grey(source);
    const std::vector<int> before = cellMeans(b, cells, was, 0, 0);
    // The readers place a page on whole pixels, a turned page's fraction of a
    // pixel on the other side: the output is tried a pixel off each way.
    qint64 darker = 0, lighter = 0;
    bool first = true;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const std::vector<int> after = cellMeans(a, cells, was, dx, dy);
            qint64 dark = 0, light = 0;
            for (size_t i = 0; i < after.size(); ++i) {
                const int change = after[i] - before[i];
                dark += change <= -cellChange;
                light += change >= cellChange;
            }
            if (first || dark + light < darker + lighter) {
                darker = dark;
                lighter = light;
                first = false;
            }
        }
    }
    const double all = double(cells.width()) * cells.height();
    // At least a few cells: on a page of a dozen cells one edge is not an area.
    const auto area = [&](qint64 changed) { return changed >= 4 && double(changed) / all > changedShare; };
    if (area(darker))
        return QStringLiteral("%1 of it drawn darker").arg(percent(double(darker) / all));
    if (area(lighter))
        return QStringLiteral("%1 of it drawn lighter").arg(percent(double(lighter) / all));
    return {};
}

bool drawnUnlike(const QImage& stamped, const QImage& source)
{
    const QImage a = grey(stamped);
    const QImage b = grey(source);
    if (a.size() != b.size())
        return true;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(int(p[x]) - int(q[x])) > 8 && ++differing >= 4)
                return true;
    }
    return false;
}

bool darkCorner(const QImage& source)
{
    const QImage a = grey(source);
    const int left = a.width() * 3 / 5, top = a.height() * 3 / 4;
    qint64 sum = 0, count = 0;
    for (int y = top; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        for (int x = left; x < a.width(); ++x) {
            sum += p[x];
            ++count;
        }
    }
    return count > 0 && sum < 48 * count;
}

TextJudgement judgeText(const QString& found, const QString& expected, WordOrder order, const QString& stamp)
{
    QString read = found;
    if (!stamp.isEmpty()) {
        const qsizetype at = read.lastIndexOf(stamp);
        if (at >= 0)
            read = read.replace(at, stamp.size(), QLatin1Char(' ')).simplified();
    }
    if (read == expected)
        return {};
    const QStringList got = wordsOf(read), want = wordsOf(expected);
    const QString missing = firstMissing(want, got);
    if (missing.isEmpty()) {
        if (order == WordOrder::kept && !inOrder(want, got))
            return {TextJudgement::lost, QStringLiteral("the words in another order")};
        return {got.size() > want.size() ? TextJudgement::readsBetter : TextJudgement::same, {}};
    }
    bool more = false;
    if (hasLetters(read, expected, order, &more))
        return {more ? TextJudgement::readsBetter : TextJudgement::same, {}};
    return {TextJudgement::lost, missing};
}

} // namespace pdf_corpus_ops
