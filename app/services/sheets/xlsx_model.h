#pragma once
// The editable model of an XLSX workbook: only what cell editing needs (rows
// and cells in structured form, shared strings as plain text, the date
// system and the styles that show dates). Everything else stays in the
// package, which the writer patches. Plain values; copied between the main
// thread and the background workers.
#include "services/sheets/boxed_optional.h"
#include "services/sheets/xlsx_dates.h"

#include <QHash>
#include <QList>
#include <QSharedData>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace orvel {

// Attributes by qualified name as written, in source order. One pointer
// wide and shared until changed: a sheet's cells mostly repeat a few lists.
class XAttrs {
public:
    using Items = QList<std::pair<QString, QString>>;

    std::optional<QString> value(const QString& name) const;
    void set(const QString& name, const QString& value); // in place, else appended
    void remove(const QString& name);
    bool isEmpty() const { return !_d || _d->items.isEmpty(); }
    const Items& items() const;
    void append(QString name, QString value);

private:
    struct Data : QSharedData {
        Items items;
    };
    Items& writable();

    QSharedDataPointer<Data> _d;
};

// What most cells lack is boxed, one pointer when absent: a sheet holds up to
// 200,000 cells.
struct XCell {
    int col = 0;
    XAttrs attrs; // "s", "t", ... (never "r")
    BoxedOptional<QString> formula; // empty for a shared formula's follower
    std::optional<XAttrs> formulaAttrs;
    std::optional<QString> value;
    BoxedOptional<QString> inlineText;
    BoxedOptional<QString> inlineXml; // written back as it is; wins over inlineText
    BoxedOptional<QString> extraXml;  // other children (extLst), as written

    bool hasContent() const { return value || formula || inlineText || inlineXml; }
};

struct XRow {
    XAttrs attrs; // all but "r" and "spans"
    std::map<int, XCell> cells;
};

struct XTableRange {
    int first = 0; // zero-based rows
    int last = 0;
    int headerRows = 1;
    int firstCol = 0; // zero-based columns, for what its structured references read
    int lastCol = 0;
    bool operator==(const XTableRange&) const = default;
};

// Cells an edit wrote or cleared (zero-based, inclusive), as the sheet
// stands after the recorded row moves: formulas reading them need a new value.
// A moved row changes only what ranges over it hold (a single reference moves
// with its cell), so rows moved mark the ranges alone.
struct XEditedRange {
    int firstRow = 0;
    int lastRow = 0;
    int firstCol = 0;
    int lastCol = 0;
    bool rangesOnly = false;
    bool operator==(const XEditedRange&) const = default;
};

struct XSheet {
    QString name;
    QString path; // "xl/worksheets/sheet1.xml"
    int index = 0; // position among all sheet elements, as localSheetId counts
    bool hidden = false;
    std::map<int, XRow> rows;
    bool changed = false;
    std::optional<QString> rowLock; // why rows must not move (a DocEditCode name)
    QList<XTableRange> tables;
    QList<XEditedRange> edited;

    bool hasFormulas() const;
};

// A defined name of the workbook as written; localSheetId is the XSheet::index
// of the sheet it belongs to, none for a workbook-wide name. Row moves shift
// the text as the writer shifts the stored name.
struct XDefinedName {
    QString name;
    std::optional<int> localSheetId;
    QString text;
    bool operator==(const XDefinedName&) const = default;
};

struct XlsxModel {
    QList<XSheet> sheets;
    QList<XDefinedName> definedNames;
    QStringList sharedStrings;
    bool sharedExpanded = false;
    bool date1904 = false;
    QHash<int, XDateKind> dateStyles; // cellXfs index to its date kind
};

} // namespace orvel
