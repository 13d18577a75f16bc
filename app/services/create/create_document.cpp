/*
 * Converts a document of blocks, stamps and page settings to ordered JSON and back, and supplies
 * the helpers that return a changed copy. Reading passes single values through the small rule
 * functions below, which answer a missing or mistyped value with a default and pull numbers into
 * range, so one bad field does not cost the whole document. An object of unknown block type or a
 * stamp with nothing to show is dropped, and a wrong version rejects everything. Enum values are
 * written and read through the same toString spellings. A page break never keeps a frame, a rule
 * that copying, writing and reading each apply.
 */
#include "services/create/create_document.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Counted in UTF-16 units, as QString::left counts them. It bounds each table cell as well as
// whole text fields.
constexpr qsizetype maxTextLength = 50'000;
constexpr qsizetype maxStampText = 80;

// A value that is not an object gives null, and the rules below treat null like a value of the
// wrong type, so calls can be nested without checks in between.
const OrderedJson* member(const OrderedJson& object, const char* key)
{
    return object.isObject() ? object.find(QString::fromLatin1(key)) : nullptr;
}

QString textRule(const OrderedJson* value)
{
    if (!value || !value->isString()) {
        return {};
    }
    return value->toString().left(maxTextLength);
}

// The fallback is returned without clamping, so a caller has to pass one that already lies in
// range.
double numberRule(const OrderedJson* value, double fallback, double lo, double hi)
{
    // The finite test is needed because std::clamp lets NaN through unchanged.
    if (!value || !value->isNumber() || !std::isfinite(value->toDouble())) {
        return fallback;
    }
    // std::clamp is undefined when the upper bound is below the lower one. Callers compute some
    // bounds, such as 1 - width, so a bound that falls short is raised to lo and the range shrinks
    // to that one value.
    return std::clamp(value->toDouble(), lo, std::max(lo, hi));
}

// Only integers written as such: 3.0 is not one.
int integerRule(const OrderedJson* value, int fallback, int lo, int hi)
{
    if (!value || !value->isInteger()) {
        return fallback;
    }
    // Clamping happens in 64 bits before the cast: 5000000000 with an upper bound of 999 gives
    // 999, where casting first would have cut off the high bits.
    return int(std::clamp<qint64>(value->toInteger(), lo, hi));
}

// The choice between these two sets the default of a flag: this one is off when the value is
// missing or not a boolean, the next one is on. The string "false" therefore reads as false here
// and as true there.
bool trueOnly(const OrderedJson* value) { return value && value->isBool() && value->toBool(); }
bool trueUnlessFalse(const OrderedJson* value) { return !(value && value->isBool() && !value->toBool()); }

// A value out of range is replaced, not clamped, since the nearest bound would be an unrelated
// colour. The comparison needs 64 bits: opaque black, 0xFF000000, is 4278190080 and does not fit a
// signed 32-bit integer.
QRgb colourRule(const OrderedJson* value)
{
    if (!value || !value->isInteger() || value->toInteger() < 0 || value->toInteger() > 0xFFFFFFFFLL) {
        return createInkColor;
    }
    return QRgb(value->toInteger());
}

// The empty string stands for a missing or mistyped name. It equals none of the known spellings,
// so the enum readers take their fallback and a block without a type is rejected.
QString nameOf(const OrderedJson* value) { return value && value->isString() ? value->toString() : QString(); }

// An invalid name counts as no image. A photo block then stays in place without a picture, and a
// stamp has to be carried by its text.
std::optional<QString> imageRule(const OrderedJson* value)
{
    if (value && value->isString() && isValidCreateImageName(value->toString())) {
        return value->toString();
    }
    return std::nullopt;
}

OrderedJson str(const QString& value) { return OrderedJson::string(value); }
OrderedJson dbl(double value) { return OrderedJson::floating(value); }
// The version and the fields read by integerRule or colourRule must be written with this and not
// with dbl, because their readers refuse floating values.
OrderedJson integer(qint64 value) { return OrderedJson::integer(value); }
OrderedJson boolean(bool value) { return OrderedJson::boolean(value); }

// Rows are written at the length they have; readGrid does the padding when the grid comes back.
OrderedJson gridJson(const CreateGrid& grid)
{
    QList<OrderedJson> rows;
    rows.reserve(grid.size());
    for (const QStringList& row : grid) {
        QList<OrderedJson> cells;
        cells.reserve(row.size());
        for (const QString& cell : row) {
            cells.append(str(cell));
        }
        rows.append(OrderedJson::array(std::move(cells)));
    }
    return OrderedJson::array(std::move(rows));
}

// Both grid readers: rows and cells cut, cells that are not strings become
// "", then padded to the widest row; fallback when fewer than minRows rows
// or minColumns columns are left.
CreateGrid readGrid(const OrderedJson& value, int maxRows, int maxColumns, qsizetype maxCell, int minRows,
                    int minColumns, const CreateGrid& fallback)
{
    if (!value.isArray()) {
        return fallback;
    }
    CreateGrid grid;
    qsizetype widest = 0;
    // The cut comes before the array test, so an entry that is not an array still uses up one of
    // the maxRows places. With maxRows 3, a list of one number and three rows yields two rows.
    for (const OrderedJson& row : value.items().mid(0, maxRows)) {
        if (!row.isArray()) {
            continue;
        }
        QStringList cells;
        for (const OrderedJson& cell : row.items().mid(0, maxColumns)) {
            cells.append(cell.isString() ? cell.toString().left(maxCell) : QString());
        }
        widest = std::max(widest, cells.size());
        grid.append(std::move(cells));
    }
    // The minimum is checked after cutting and against the widest row, so one wide row is enough.
    // For a minimum of 2 x 2, [["a"],["b","c"]] passes and becomes [["a",""],["b","c"]], while a
    // list of empty rows has width 0 and gives the fallback.
    if (grid.size() < minRows || widest < minColumns) {
        return fallback;
    }
    // Makes the grid rectangular, which TableBlock::resized relies on when it takes the column
    // count from the first row.
    for (QStringList& row : grid) {
        while (row.size() < widest) {
            row.append(QString());
        }
    }
    return grid;
}

// Atomic, so threads that create ids at the same time draw different numbers.
std::atomic<quint64> blockIdCounter{0};

} // namespace

// These words are the saved format: changing one makes files written earlier fall back to the
// default alignment. The return after the switch serves a value that is none of the enumerators.
QString toString(CreateAlign value)
{
    switch (value) {
    case CreateAlign::left: return QStringLiteral("left");
    case CreateAlign::center: return QStringLiteral("center");
    case CreateAlign::right: return QStringLiteral("right");
    }
    return QStringLiteral("left");
}

QString toString(CreateListStyle value)
{
    switch (value) {
    case CreateListStyle::none: return QStringLiteral("none");
    case CreateListStyle::bullet: return QStringLiteral("bullet");
    case CreateListStyle::numbered: return QStringLiteral("numbered");
    }
    return QStringLiteral("none");
}

QString toString(CreateChartKind value)
{
    switch (value) {
    case CreateChartKind::bar: return QStringLiteral("bar");
    case CreateChartKind::line: return QStringLiteral("line");
    case CreateChartKind::pie: return QStringLiteral("pie");
    }
    return QStringLiteral("bar");
}

// Matching is exact, including case. The fallback is a parameter because headings and text default
// to left, photos and charts to center. A new enumerator has to join the list in the loop, or it
// would be written but not read back.
CreateAlign createAlignFromString(const QString& name, CreateAlign fallback)
{
    for (const CreateAlign value : {CreateAlign::left, CreateAlign::center, CreateAlign::right}) {
        if (toString(value) == name) {
            return value;
        }
    }
    return fallback;
}

CreateListStyle createListStyleFromString(const QString& name)
{
    // The value none is left out because a failed search already returns it.
    for (const CreateListStyle value : {CreateListStyle::bullet, CreateListStyle::numbered}) {
        if (toString(value) == name) {
            return value;
        }
    }
    return CreateListStyle::none;
}

CreateChartKind createChartKindFromString(const QString& name)
{
    // The value bar is left out for the same reason: it is what every unmatched name becomes.
    for (const CreateChartKind value : {CreateChartKind::line, CreateChartKind::pie}) {
        if (toString(value) == name) {
            return value;
        }
    }
    return CreateChartKind::bar;
}

// The time in base 36 sets apart runs of the program, in which the counter starts again at 0; the
// counter sets apart ids made within one microsecond. At 36 microseconds and sequence 7 the result
// would be "b107".
QString newBlockId()
{
    const quint64 sequence = blockIdCounter.fetch_add(1);
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return QLatin1Char('b') + QString::number(micros, 36) + QString::number(sequence);
}

bool isValidCreateImageName(const QString& name)
{
    // Allows 1 to 64 characters, the first a letter or digit, and no slash or backslash. The
    // separate test for two dots in a row is needed because the pattern alone would accept "a..b".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return !name.contains(QLatin1String("..")) && pattern.match(name).hasMatch();
}

// ---- frame and stamp ----

CreateFrame CreateFrame::copyWith(int newPage, double newX, double newY) const
{
    // Width and height carry over. The new position is stored as given; the clamping in
    // tryFromJson is not repeated here.
    CreateFrame frame = *this;
    frame.page = newPage;
    frame.x = newX;
    frame.y = newY;
    return frame;
}

OrderedJson CreateFrame::toJson() const
{
    OrderedJsonMembers members{{QStringLiteral("page"), integer(page)},
                               {QStringLiteral("x"), dbl(x)},
                               {QStringLiteral("y"), dbl(y)},
                               {QStringLiteral("width"), dbl(width)}};
    // An unset height is left out of the object, and reading takes the missing key as unset again.
    if (height) {
        members.append({QStringLiteral("height"), dbl(*height)});
    }
    return OrderedJson::object(std::move(members));
}

std::optional<CreateFrame> CreateFrame::tryFromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    CreateFrame frame;
    frame.page = integerRule(member(value, "page"), 0, 0, CreateDocument::maxPages - 1);
    // Width has to be read before x, whose upper bound depends on it: a width of 0.75 limits x to
    // 0.25, so the frame does not reach past 1. The page is zero-based, hence the bound maxPages -
    // 1 above.
    frame.width = numberRule(member(value, "width"), 0.5, 0.05, 1);
    frame.x = numberRule(member(value, "x"), 0, 0, 1 - frame.width);
    frame.y = numberRule(member(value, "y"), 0, 0, 1);
    const OrderedJson* height = member(value, "height");
    // Height does not go through numberRule because it has no default number: a missing or
    // unusable value must leave it unset. A usable one is held within 8 to 2000, while x, y and
    // width are fractions.
    if (height && height->isNumber() && std::isfinite(height->toDouble())) {
        frame.height = std::clamp(height->toDouble(), 8.0, 2000.0);
    }
    return frame;
}

// The has_value flag feeds the hash too, so an unset height does not hash the same as a height of
// -1.
size_t qHash(const CreateFrame& frame, size_t seed) noexcept
{
    return qHashMulti(seed, frame.page, frame.x, frame.y, frame.width, frame.height.value_or(-1.0),
                      frame.height.has_value());
}

// A stamp shows either an image or text. When an image is set, the text is written empty, which
// matches what tryFromJson keeps.
OrderedJson CreateStamp::toJson() const
{
    return OrderedJson::object({{QStringLiteral("id"), str(id)},
                                {QStringLiteral("page"), integer(page)},
                                {QStringLiteral("x"), dbl(x)},
                                {QStringLiteral("y"), dbl(y)},
                                {QStringLiteral("width"), dbl(width)},
                                {QStringLiteral("aspect"), dbl(aspect)},
                                {QStringLiteral("image"), image ? str(*image) : OrderedJson()},
                                {QStringLiteral("text"), str(image ? QString() : text)}});
}

std::optional<CreateStamp> CreateStamp::tryFromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    CreateStamp stamp;
    stamp.image = imageRule(member(value, "image"));
    stamp.text = textRule(member(value, "text")).left(maxStampText);
    // An invalid image name with usable text still gives a text stamp. The test sees the text
    // after the cut to maxStampText, so 80 spaces followed by a word count as blank.
    if (!stamp.image && stamp.text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Read ahead of x, which is limited to 1 - width.
    stamp.width = numberRule(member(value, "width"), 0.2, 0.03, 1);
    const OrderedJson* id = member(value, "id");
    stamp.id = id && id->isString() && !id->toString().isEmpty() ? id->toString() : newBlockId();
    stamp.page = integerRule(member(value, "page"), 0, 0, 999);
    stamp.x = numberRule(member(value, "x"), 0, 0, 1 - stamp.width);
    stamp.y = numberRule(member(value, "y"), 0, 0, 1);
    stamp.aspect = numberRule(member(value, "aspect"), 3, 0.05, 20);
    // Cleared only now, since the test for an empty stamp above needed both values.
    if (stamp.image) {
        stamp.text.clear();
    }
    return stamp;
}

// ---- blocks ----

CreateGrid TableBlock::empty(int rows, int columns)
{
    // Counts of zero or less give no rows, or rows without cells. No upper limit is applied here;
    // resized clamps before it calls.
    CreateGrid grid;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            row.append(QString());
        }
        grid.append(row);
    }
    return grid;
}

// Keeps the cells of the top left corner that fit and fills new ones with empty strings. Cells cut
// off are gone: going from 3 x 3 to 2 x 2 and back leaves the third row and column empty.
TableBlock TableBlock::resized(int rows, int newColumns) const
{
    rows = std::clamp(rows, 1, maxRows);
    newColumns = std::clamp(newColumns, 1, maxColumns);
    const qsizetype oldColumns = cells.isEmpty() ? 0 : cells.first().size();
    CreateGrid grid = empty(rows, newColumns);
    for (int r = 0; r < rows && r < cells.size(); ++r) {
        for (int c = 0; c < newColumns && c < oldColumns; ++c) {
            // QStringList::value returns an empty string past the end, so a row shorter than the
            // first one is handled as well.
            grid[r][c] = cells[r].value(c);
        }
    }
    // Starting from a copy of the whole block preserves its other settings, such as headerRow.
    TableBlock copy = *this;
    copy.cells = std::move(grid);
    return copy;
}

// The first row holds the series name after an empty corner cell, and the first column holds the
// labels. Numbers are stored as text like every other cell.
CreateGrid ChartBlock::sampleCells(const QString& series)
{
    return {{QString(), series},
            {QStringLiteral("A"), QStringLiteral("4")},
            {QStringLiteral("B"), QStringLiteral("7")},
            {QStringLiteral("C"), QStringLiteral("5")}};
}

// Two rows and two columns are the least that can hold a number, because the first of each is
// taken by names and labels.
CreateGrid chartCells(const OrderedJson& value)
{
    return readGrid(value, ChartBlock::maxRows, ChartBlock::maxColumns, ChartBlock::maxCellLength, 2, 2,
                    ChartBlock::sampleCells(QStringLiteral("Series 1")));
}

// One cell is enough for a table, and its cells may be as long as any text field; without a usable
// cell the result is an empty 2 x 2 grid.
CreateGrid tableCells(const OrderedJson& value)
{
    return readGrid(value, TableBlock::maxRows, TableBlock::maxColumns, maxTextLength, 1, 1, TableBlock::empty(2, 2));
}

CreateBlock CreateBlock::make(CreateBlockContent content)
{
    return CreateBlock{newBlockId(), std::nullopt, std::move(content)};
}

// The names are indexed by the position of the held alternative, so their order must follow that
// of CreateBlockContent. Reordering one without the other would save blocks under the wrong type.
// The words must also match those compared in tryFromJson.
QString CreateBlock::type() const
{
    static const char* const names[] = {"heading", "text", "photo", "table", "chart", "spacer", "divider", "pageBreak"};
    return QString::fromLatin1(names[content.index()]);
}

// The frame is dropped here too, so a page break that was given one by direct assignment loses it
// on copying.
CreateBlock CreateBlock::withId(QString newId) const
{
    CreateBlock copy = *this;
    copy.id = std::move(newId);
    if (is<PageBreakBlock>()) {
        copy.frame.reset();
    }
    return copy;
}

// A frame passed for a page break is ignored without notice.
CreateBlock CreateBlock::withFrame(std::optional<CreateFrame> newFrame) const
{
    CreateBlock copy = *this;
    copy.frame = is<PageBreakBlock>() ? std::nullopt : std::move(newFrame);
    return copy;
}

CreateBlock CreateBlock::withContent(CreateBlockContent newContent) const
{
    CreateBlock copy = *this;
    copy.content = std::move(newContent);
    // The test looks at the copy, because the new content decides: a framed text block turned into
    // a page break loses its frame, and turning it back does not restore it.
    if (copy.is<PageBreakBlock>()) {
        copy.frame.reset();
    }
    return copy;
}

// Writes type, id and any frame first, then the fields of the held type. Dividers and page breaks
// have no fields of their own and add nothing more.
OrderedJson CreateBlock::toJson() const
{
    OrderedJsonMembers members{{QStringLiteral("type"), str(type())}, {QStringLiteral("id"), str(id)}};
    if (frame && !is<PageBreakBlock>()) {
        members.append({QStringLiteral("frame"), frame->toJson()});
    }
    // Appends through a reference to members, so it must not be called after members is moved into
    // the result.
    const auto add = [&](const char* key, OrderedJson value) { members.append({QString::fromLatin1(key), std::move(value)}); };
    if (const auto* heading = as<HeadingBlock>()) {
        add("text", str(heading->text));
        // Any level other than 2 is written as 1, the same choice that reading makes.
        add("level", integer(heading->level == 2 ? 2 : 1));
        add("align", str(toString(heading->align)));
        add("color", integer(heading->color));
    } else if (const auto* text = as<TextBlock>()) {
        add("text", str(text->text));
        add("bold", boolean(text->bold));
        add("italic", boolean(text->italic));
        add("underline", boolean(text->underline));
        add("list", str(toString(text->list)));
        add("align", str(toString(text->align)));
        add("fontSize", dbl(text->fontSize));
        add("color", integer(text->color));
    } else if (const auto* photo = as<PhotoBlock>()) {
        add("image", photo->image ? str(*photo->image) : OrderedJson());
        add("width", dbl(photo->widthFraction));
        add("align", str(toString(photo->align)));
        add("caption", str(photo->caption));
    } else if (const auto* table = as<TableBlock>()) {
        add("cells", gridJson(table->cells));
        add("headerRow", boolean(table->headerRow));
    } else if (const auto* chart = as<ChartBlock>()) {
        add("kind", str(toString(chart->kind)));
        add("data", gridJson(chart->cells));
        add("title", str(chart->title));
        add("xLabel", str(chart->xLabel));
        add("yLabel", str(chart->yLabel));
        add("legend", boolean(chart->showLegend));
        add("palette", integer(chart->palette));
        add("width", dbl(chart->widthFraction));
        add("height", dbl(chart->height));
        add("align", str(toString(chart->align)));
    } else if (const auto* spacer = as<SpacerBlock>()) {
        add("height", dbl(spacer->height));
    }
    return OrderedJson::object(std::move(members));
}

// Only a value that is not an object or has an unknown type gives no block. Faults in single
// fields end in defaults, so the rest of the block survives.
std::optional<CreateBlock> CreateBlock::tryFromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QString type = nameOf(member(value, "type"));
    CreateBlockContent content;
    if (type == QLatin1String("heading")) {
        HeadingBlock heading;
        heading.text = textRule(member(value, "text"));
        const OrderedJson* level = member(value, "level");
        // Compared as a number, so 2.0 is accepted here although integerRule would refuse it.
        heading.level = level && level->isNumber() && level->toDouble() == 2 ? 2 : 1;
        heading.align = createAlignFromString(nameOf(member(value, "align")), CreateAlign::left);
        heading.color = colourRule(member(value, "color"));
        content = heading;
    } else if (type == QLatin1String("text")) {
        TextBlock text;
        text.text = textRule(member(value, "text"));
        text.bold = trueOnly(member(value, "bold"));
        text.italic = trueOnly(member(value, "italic"));
        text.underline = trueOnly(member(value, "underline"));
        text.list = createListStyleFromString(nameOf(member(value, "list")));
        text.align = createAlignFromString(nameOf(member(value, "align")), CreateAlign::left);
        // A missing size becomes 12, while one outside 8 to 72 moves to the nearer bound: 100
        // becomes 72.
        text.fontSize = numberRule(member(value, "fontSize"), 12, 8, 72);
        text.color = colourRule(member(value, "color"));
        content = text;
    } else if (type == QLatin1String("photo")) {
        PhotoBlock photo;
        photo.image = imageRule(member(value, "image"));
        photo.widthFraction = numberRule(member(value, "width"), 1, 0.1, 1);
        photo.align = createAlignFromString(nameOf(member(value, "align")), CreateAlign::center);
        photo.caption = textRule(member(value, "caption"));
        content = photo;
    } else if (type == QLatin1String("table")) {
        TableBlock table;
        const OrderedJson* cells = member(value, "cells");
        // A missing grid is passed as a default OrderedJson, which leaves the choice of fallback
        // cells to readGrid.
        table.cells = tableCells(cells ? *cells : OrderedJson());
        table.headerRow = trueUnlessFalse(member(value, "headerRow"));
        content = table;
    } else if (type == QLatin1String("chart")) {
        ChartBlock chart;
        chart.kind = createChartKindFromString(nameOf(member(value, "kind")));
        const OrderedJson* data = member(value, "data");
        // Without usable data the chart shows the sample cells, so it still has something to draw.
        chart.cells = chartCells(data ? *data : OrderedJson());
        chart.title = textRule(member(value, "title"));
        chart.xLabel = textRule(member(value, "xLabel"));
        chart.yLabel = textRule(member(value, "yLabel"));
        chart.showLegend = trueUnlessFalse(member(value, "legend"));
        chart.palette = integerRule(member(value, "palette"), 0, 0, 2);
        chart.widthFraction = numberRule(member(value, "width"), 1, 0.2, 1);
        chart.height = numberRule(member(value, "height"), 240, 120, 600);
        chart.align = createAlignFromString(nameOf(member(value, "align")), CreateAlign::center);
        content = chart;
    } else if (type == QLatin1String("spacer")) {
        content = SpacerBlock{numberRule(member(value, "height"), 24, 4, 400)};
    } else if (type == QLatin1String("divider")) {
        content = DividerBlock{};
    } else if (type == QLatin1String("pageBreak")) {
        content = PageBreakBlock{};
    } else {
        return std::nullopt;
    }
    CreateBlock block;
    const OrderedJson* id = member(value, "id");
    // A stored id is kept so that a block has the same one after saving and loading. Duplicates
    // cannot be seen from here; CreateDocument::tryFromJson replaces them.
    block.id = id && id->isString() && !id->toString().isEmpty() ? id->toString() : newBlockId();
    block.content = std::move(content);
    // A frame that is not an object reads as no frame and does not reject the block.
    if (!block.is<PageBreakBlock>()) {
        if (const OrderedJson* frame = member(value, "frame")) {
            block.frame = CreateFrame::tryFromJson(*frame);
        }
    }
    return block;
}

// ---- settings and document ----

OrderedJson CreatePageSettings::toJson() const
{
    return OrderedJson::object({{QStringLiteral("paper"), str(toString(paper))},
                                {QStringLiteral("margin"), dbl(margin)},
                                {QStringLiteral("header"), str(header)},
                                {QStringLiteral("footer"), str(footer)},
                                {QStringLiteral("pageNumbers"), boolean(pageNumbers)}});
}

// Does not fail: a value that is not an object gives the default settings, and each unusable field
// gets its own default.
CreatePageSettings CreatePageSettings::fromJson(const OrderedJson& value)
{
    CreatePageSettings settings;
    if (!value.isObject()) {
        return settings;
    }
    settings.paper = templatePaperFromString(nameOf(member(value, "paper")));
    settings.margin = numberRule(member(value, "margin"), 54, 24, 108);
    settings.header = textRule(member(value, "header"));
    settings.footer = textRule(member(value, "footer"));
    settings.pageNumbers = trueUnlessFalse(member(value, "pageNumbers"));
    return settings;
}

// Collects from photo blocks and stamps. An image used several times appears once, and photos
// without an image add nothing.
QSet<QString> CreateDocument::imageNames() const
{
    QSet<QString> names;
    for (const CreateBlock& block : blocks) {
        if (const auto* photo = block.as<PhotoBlock>(); photo && photo->image) {
            names.insert(*photo->image);
        }
    }
    for (const CreateStamp& stamp : stamps) {
        if (stamp.image) {
            names.insert(*stamp.image);
        }
    }
    return names;
}

// This and the following functions leave the original unchanged. Qt's strings and lists share
// their data until one side is modified, so copying the document does not duplicate every block.
CreateDocument CreateDocument::withName(QString value) const
{
    CreateDocument copy = *this;
    copy.name = std::move(value);
    return copy;
}

CreateDocument CreateDocument::withSettings(CreatePageSettings value) const
{
    CreateDocument copy = *this;
    copy.settings = std::move(value);
    return copy;
}

// The list is taken as it is: the limit maxBlocks and the unique ids are enforced on reading, not
// here.
CreateDocument CreateDocument::withBlocks(QList<CreateBlock> value) const
{
    CreateDocument copy = *this;
    copy.blocks = std::move(value);
    return copy;
}

CreateDocument CreateDocument::withStamps(QList<CreateStamp> value) const
{
    CreateDocument copy = *this;
    copy.stamps = std::move(value);
    return copy;
}

CreateDocument CreateDocument::withMinPages(int value) const
{
    CreateDocument copy = *this;
    // Stored without a range check. A value below 1 is not written by toJson and comes back as 1.
    copy.minPages = value;
    return copy;
}

OrderedJson CreateDocument::toJson() const
{
    QList<OrderedJson> blockItems;
    blockItems.reserve(blocks.size());
    for (const CreateBlock& block : blocks) {
        blockItems.append(block.toJson());
    }
    QList<OrderedJson> stampItems;
    stampItems.reserve(stamps.size());
    for (const CreateStamp& stamp : stamps) {
        stampItems.append(stamp.toJson());
    }
    OrderedJsonMembers members{{QStringLiteral("v"), integer(version)},
                               {QStringLiteral("name"), str(name)},
                               {QStringLiteral("settings"), settings.toJson()},
                               {QStringLiteral("blocks"), OrderedJson::array(std::move(blockItems))},
                               {QStringLiteral("stamps"), OrderedJson::array(std::move(stampItems))}};
    // One page is the default on reading, so the key is written only for more.
    if (minPages > 1) {
        members.append({QStringLiteral("pages"), integer(minPages)});
    }
    return OrderedJson::object(std::move(members));
}

std::optional<CreateDocument> CreateDocument::tryFromJson(const OrderedJson& value)
{
    const OrderedJson* v = member(value, "v");
    // The version must match exactly and be written as an integer. A value that is not an object
    // has no such member and is rejected here as well.
    if (!v || !v->isInteger() || v->toInteger() != version) {
        return std::nullopt;
    }
    CreateDocument document;
    if (const OrderedJson* blocks = member(value, "blocks"); blocks && blocks->isArray()) {
        // Blocks and stamps each have their own set, so ids are unique within a list but a stamp
        // may share one with a block.
        QSet<QString> seen;
        for (const OrderedJson& item : blocks->items()) {
            // Counts the blocks accepted so far, so rejected items use up none of the places.
            if (document.blocks.size() >= maxBlocks) {
                break;
            }
            std::optional<CreateBlock> block = CreateBlock::tryFromJson(item);
            if (!block) {
                continue;
            }
            // The first block with an id keeps it and later ones get a new one. The new id is
            // recorded below, so it is compared with those that follow.
            if (seen.contains(block->id)) {
                block = block->withId(newBlockId());
            }
            seen.insert(block->id);
            document.blocks.append(std::move(*block));
        }
    }
    if (const OrderedJson* stamps = member(value, "stamps"); stamps && stamps->isArray()) {
        QSet<QString> seen;
        for (const OrderedJson& item : stamps->items()) {
            if (document.stamps.size() >= maxStamps) {
                break;
            }
            std::optional<CreateStamp> stamp = CreateStamp::tryFromJson(item);
            if (!stamp) {
                continue;
            }
            if (seen.contains(stamp->id)) {
                // Assigned directly, since a stamp has no frame rule to uphold as withId does for
                // blocks.
                stamp->id = newBlockId();
            }
            seen.insert(stamp->id);
            document.stamps.append(std::move(*stamp));
        }
    }
    document.name = textRule(member(value, "name"));
    const OrderedJson* settings = member(value, "settings");
    document.settings = CreatePageSettings::fromJson(settings ? *settings : OrderedJson());
    // Clamped to at least 1, so a stored 0 reads as one page.
    document.minPages = integerRule(member(value, "pages"), 1, 1, maxPages);
    return document;
}

} // namespace orvel
