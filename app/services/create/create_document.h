#pragma once
// The Create editor's document: blocks that flow down the pages or sit in a
// frame on one page, stamps above them, page settings, and the draft JSON
// ("draft.json", version 1). Every value is immutable and edited by copies.
//
// Reading is lenient field by field: each value is tested for its type,
// clamped to its range or replaced by its default, and bad entries are
// dropped; only a value that is not a version-1 document object is refused
// as a whole. Writing keeps the key order of the format (OrderedJson).
// Plain values: safe to build and read on any thread.
#include "services/markup/ordered_json.h"
#include "services/templates/template_document.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orvel {

enum class CreateAlign { left, center, right };
enum class CreateListStyle { none, bullet, numbered };
enum class CreateChartKind { bar, line, pie };

QString toString(CreateAlign value);
QString toString(CreateListStyle value);
QString toString(CreateChartKind value);
// Unknown names give the fallback.
CreateAlign createAlignFromString(const QString& name, CreateAlign fallback);
CreateListStyle createListStyleFromString(const QString& name);
CreateChartKind createChartKindFromString(const QString& name);

inline constexpr QRgb createInkColor = 0xFF1B1B1F;

// "b", the time in microseconds in base 36, then a process-wide counter: ids
// made in the same microsecond still differ. Thread-safe.
QString newBlockId();
// An image file name inside a draft's images folder:
// ^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$ without "..".
bool isValidCreateImageName(const QString& name);

using CreateGrid = QList<QStringList>;

// Places a block on one page. Fractions are of the whole paper.
struct CreateFrame {
    int page = 0;        // 0 to 49
    double x = 0;        // 0 to 1 - width
    double y = 0;        // top edge, 0 to 1
    double width = 0.5;  // 0.05 to 1
    std::optional<double> height; // points, 8 to 2000; none: as tall as the content

    CreateFrame copyWith(int newPage, double newX, double newY) const;
    OrderedJson toJson() const;
    static std::optional<CreateFrame> tryFromJson(const OrderedJson& value);
    bool operator==(const CreateFrame&) const = default;
};
size_t qHash(const CreateFrame& frame, size_t seed = 0) noexcept;

// An image or a line of text on a page above every block.
struct CreateStamp {
    QString id;
    int page = 0;          // 0 to 999; drawn on the last page when beyond it
    double x = 0;          // 0 to 1 - width
    double y = 0;          // top edge, 0 to 1
    double width = 0.2;    // 0.03 to 1
    double aspect = 3;     // width / height, 0.05 to 20
    std::optional<QString> image;
    QString text;          // at most 80 characters; "" when image is set

    OrderedJson toJson() const;
    static std::optional<CreateStamp> tryFromJson(const OrderedJson& value);
    bool operator==(const CreateStamp&) const = default;
};

struct HeadingBlock {
    QString text;
    int level = 1; // 1 or 2
    CreateAlign align = CreateAlign::left;
    QRgb color = createInkColor;
    bool operator==(const HeadingBlock&) const = default;
};

struct TextBlock {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    CreateListStyle list = CreateListStyle::none;
    CreateAlign align = CreateAlign::left;
    double fontSize = 12; // 8 to 72
    QRgb color = createInkColor;
    bool operator==(const TextBlock&) const = default;
};

struct PhotoBlock {
    std::optional<QString> image;
    double widthFraction = 1; // 0.1 to 1
    CreateAlign align = CreateAlign::center;
    QString caption;
    bool operator==(const PhotoBlock&) const = default;
};

struct TableBlock {
    static constexpr int maxRows = 100;
    static constexpr int maxColumns = 8;

    CreateGrid cells = empty(2, 2); // rectangular, 1 to 100 rows by 1 to 8 columns
    bool headerRow = true;

    int columns() const { return cells.isEmpty() ? 0 : int(cells.first().size()); }
    // Rows and columns clamped; cell (r, c) kept where the old grid had it.
    TableBlock resized(int rows, int columns) const;
    static CreateGrid empty(int rows, int columns);
    bool operator==(const TableBlock&) const = default;
};

struct ChartBlock {
    static constexpr int maxRows = 31;
    static constexpr int maxColumns = 9;
    static constexpr int maxCellLength = 60;

    CreateChartKind kind = CreateChartKind::bar;
    CreateGrid cells = sampleCells(QStringLiteral("Series 1")); // 2 to 31 rows by 2 to 9 columns
    QString title;
    QString xLabel;
    QString yLabel;
    bool showLegend = true;
    int palette = 0;          // 0 to 2
    double widthFraction = 1; // 0.2 to 1
    double height = 240;      // 120 to 600
    CreateAlign align = CreateAlign::center;

    int seriesCount() const { return cells.isEmpty() ? 0 : int(cells.first().size()) - 1; }
    // The header row ("", series) and the rows A 4, B 7, C 5.
    static CreateGrid sampleCells(const QString& series);
    bool operator==(const ChartBlock&) const = default;
};

struct SpacerBlock {
    double height = 24; // 4 to 400
    bool operator==(const SpacerBlock&) const = default;
};

struct DividerBlock {
    bool operator==(const DividerBlock&) const = default;
};

// Never framed.
struct PageBreakBlock {
    bool operator==(const PageBreakBlock&) const = default;
};

using CreateBlockContent =
    std::variant<HeadingBlock, TextBlock, PhotoBlock, TableBlock, ChartBlock, SpacerBlock, DividerBlock, PageBreakBlock>;

// One block: its id (unique within a document), its frame (none: it flows)
// and its kind with the kind's fields.
struct CreateBlock {
    QString id;
    std::optional<CreateFrame> frame;
    CreateBlockContent content;

    // A flowing block of that kind with a fresh id.
    static CreateBlock make(CreateBlockContent content);

    // The kind's JSON name ("heading", "text", ..., "pageBreak").
    QString type() const;
    template <typename Kind>
    const Kind* as() const { return std::get_if<Kind>(&content); }
    template <typename Kind>
    bool is() const { return std::holds_alternative<Kind>(content); }

    CreateBlock withId(QString newId) const;
    // A page break keeps no frame.
    CreateBlock withFrame(std::optional<CreateFrame> newFrame) const;
    // The same id and frame with the kind's fields replaced (a copyWith).
    CreateBlock withContent(CreateBlockContent newContent) const;

    OrderedJson toJson() const;
    static std::optional<CreateBlock> tryFromJson(const OrderedJson& value);
    bool operator==(const CreateBlock&) const = default;
};

struct CreatePageSettings {
    TemplatePaper paper = TemplatePaper::a4;
    double margin = 54; // 24 to 108
    QString header;
    QString footer;
    bool pageNumbers = true;

    double paperWidth() const { return templatePaperWidth(paper); }
    double paperHeight() const { return templatePaperHeight(paper); }

    OrderedJson toJson() const;
    // Never fails: anything but an object gives the defaults.
    static CreatePageSettings fromJson(const OrderedJson& value);
    bool operator==(const CreatePageSettings&) const = default;
};

struct CreateDocument {
    static constexpr int version = 1;
    static constexpr int maxBlocks = 300;
    static constexpr int maxStamps = 100;
    static constexpr int maxPages = 50;

    QString name; // "" while untitled
    CreatePageSettings settings;
    QList<CreateBlock> blocks; // flow order, and stacking order of the framed ones
    QList<CreateStamp> stamps;
    int minPages = 1; // 1 to 50

    // The image names of photo blocks and stamps.
    QSet<QString> imageNames() const;

    CreateDocument withName(QString value) const;
    CreateDocument withSettings(CreatePageSettings value) const;
    CreateDocument withBlocks(QList<CreateBlock> value) const;
    CreateDocument withStamps(QList<CreateStamp> value) const;
    CreateDocument withMinPages(int value) const;

    OrderedJson toJson() const;
    // None unless value is an object whose "v" is the integer 1.
    static std::optional<CreateDocument> tryFromJson(const OrderedJson& value);
    bool operator==(const CreateDocument&) const = default;
};

// The chart grid reader: at most 31 rows of 9 string cells of at most 60
// characters, padded to a rectangle; the sample grid when fewer than 2 rows
// or 2 columns remain.
CreateGrid chartCells(const OrderedJson& value);
// The table grid reader: at most 100 rows of 8 cells of at most 50,000
// characters, padded to a rectangle; a 2 x 2 empty grid when nothing remains.
CreateGrid tableCells(const OrderedJson& value);

} // namespace orvel
