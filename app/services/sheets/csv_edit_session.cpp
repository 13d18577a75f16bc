/*
 * Holds a delimited text file as rows of fields, edits them in memory and produces the bytes to
 * save. Opening reads the file with its stamp, parses it away from the caller and remembers the
 * encoding, which serialize uses to write the text back the same way. Each edit that alters the
 * table raises the change count, and while that is zero a save gives back the source bytes
 * exactly. The rows and their quoted flags are parallel lists, so edits have to keep them aligned.
 */
#include "services/sheets/csv_edit_session.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_common.h"
#include "services/office/text_encoding.h"
#include "services/office/text_document.h"
#include "services/sheets/formula_refs.h"

#include <QFileInfo>

namespace orvel {

// The stamp is held by shared pointer because the writers handed out share it with the session and
// update it after a save.
CsvEditSession::CsvEditSession(QByteArray sourceBytes, Opened opened, QString sheetName, EditSourceStamp stamp)
    : _sourceBytes(std::move(sourceBytes)), _opened(std::move(opened)), _sheetName(std::move(sheetName)),
      _stamp(std::make_shared<EditSourceStamp>(std::move(stamp)))
{
}

CsvEditSession::Opened CsvEditSession::read(const QByteArray& bytes, const QString& path)
{
    const QString text = decodeTextBytes(bytes);
    const QString suffix = QFileInfo(path).suffix();
    Opened opened;
    // The byte order marks are looked up in the raw bytes and kept beside the text, so that
    // serialize can put the same mark back.
    opened.utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bytes.startsWith("\xFF\xFE")) {
        opened.utf16 = QStringLiteral("le");
    } else if (bytes.startsWith("\xFE\xFF")) {
        opened.utf16 = QStringLiteral("be");
    }
    opened.legacy = isLegacyEncodedText(bytes);
    // QFileInfo gives the suffix without its dot, which is added back: "a.csv" passes ".csv", and
    // a name without a suffix passes an empty string.
    opened.data = parseCsv(text, detectDelimiter(text, suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    return opened;
}

QCoro::Task<std::unique_ptr<CsvEditSession>> CsvEditSession::open(QString file)
{
    EditSource source = co_await readEditSourceStamped(file);
    // The task holds its own copies of the bytes and the path, so it needs nothing from this frame
    // while it runs.
    auto parse = [bytes = source.bytes, file] { return read(bytes, file); };
    Opened opened = co_await runInIsolate(std::move(parse));
    auto session = std::make_unique<CsvEditSession>(std::move(source.bytes), std::move(opened),
                                                    QFileInfo(file).completeBaseName(), std::move(source.stamp));
    co_return std::move(session);
}

QByteArray CsvEditSession::serialize(const CsvData& data, const Opened& opened)
{
    const QString text = csvText(data);
    if (opened.utf16) {
        const bool little = *opened.utf16 == QLatin1String("le");
        QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        // Two bytes for the mark and two for each UTF-16 unit: a text of 3 units takes 8 bytes.
        bytes.reserve(2 + text.size() * 2);
        // Goes by UTF-16 units, so a surrogate pair is written as its two halves in order. "A"
        // (0x0041) becomes 41 00 in little endian and 00 41 in big endian.
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            bytes.append(little ? low : high);
            bytes.append(little ? high : low);
        }
        return bytes;
    }
    if (opened.legacy) {
        return encodeLegacyText(text);
    }
    return (opened.utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

QString CsvEditSession::inputText(int, int row, int col)
{
    const auto& rows = _opened.data.rows;
    // Rows may differ in length, so the column is checked against its own row; a cell outside the
    // stored table reads as empty text. The sheet number is ignored, as there is one table.
    if (row < 0 || col < 0 || row >= rows.size() || col >= rows[row].size()) {
        return {};
    }
    return rows[row][col];
}

void CsvEditSession::setCell(int sheet, int row, int col, const QString& text)
{
    if (row < 0 || row >= sheetGrid::rows || col < 0 || col >= sheetGrid::columns) {
        throw DocEditException(DocEditCode::unsupported, QStringLiteral("cell out of range"));
    }
    // Setting the text a cell already shows is no change. This includes empty text beyond the
    // stored table, which neither grows it nor raises the change count.
    if (inputText(sheet, row, col) == text) {
        return;
    }
    CsvData& data = _opened.data;
    // The table grows only as far as the cell needs: with 2 rows stored, setting row 4, column 2
    // adds rows 2 to 4 and then three fields to row 4.
    while (data.rows.size() <= row) {
        data.rows.append(QStringList());
        data.quoted.append(QList<bool>());
    }
    // The flags may have fewer rows than the text, and quoted[row] below needs its entry to exist.
    while (data.quoted.size() < data.rows.size()) {
        data.quoted.append(QList<bool>());
    }
    while (data.rows[row].size() <= col) {
        data.rows[row].append(QString());
        data.quoted[row].append(false);
    }
    data.rows[row][col] = text;
    ++_changeCount;
}

void CsvEditSession::insertRow(int, int row)
{
    if (row < 0) {
        return;
    }
    CsvData& data = _opened.data;
    // A position past the end is pulled back to it: row 10 in a table of 3 rows inserts at 3, and
    // no empty rows are added between.
    const qsizetype at = qMin<qsizetype>(row, data.rows.size());
    data.rows.insert(at, QStringList());
    data.quoted.insert(qMin(at, data.quoted.size()), QList<bool>());
    ++_changeCount;
}

void CsvEditSession::deleteRow(int, int row)
{
    CsvData& data = _opened.data;
    if (row < 0 || row >= data.rows.size()) {
        return;
    }
    data.rows.removeAt(row);
    if (row < data.quoted.size()) {
        data.quoted.removeAt(row);
    }
    ++_changeCount;
}

void CsvEditSession::clearRow(int, int row)
{
    CsvData& data = _opened.data;
    if (row < 0 || row >= data.rows.size()) {
        return;
    }
    QStringList& fields = data.rows[row];
    // True for a row without fields as well, so clearing a row that is already empty does not
    // count as a change.
    if (std::all_of(fields.cbegin(), fields.cend(), [](const QString& f) { return f.isEmpty(); })) {
        return;
    }
    // The fields are emptied but kept, so the row keeps its width and the rows below keep their
    // numbers.
    for (QString& field : fields) {
        field.clear();
    }
    ++_changeCount;
}

namespace {

// The save of a file's bytes taken from a session: copies only, since the
// screen that owns the session may close while the file is written.
QCoro::Task<void> writeSheetBytes(std::shared_ptr<EditSourceStamp> stamp, QByteArray bytes, QString file)
{
    auto replacing = writeOverEditSource(std::move(file), std::move(bytes), *stamp);
    // The shared stamp is replaced only once the write has succeeded; if it throws, the old stamp
    // stays for the next attempt.
    EditSourceStamp replaced = co_await std::move(replacing);
    *stamp = std::move(replaced);
}

} // namespace

EditWriter CsvEditSession::writer() const
{
    // The bytes are fixed when writer() is called, so later edits are not in this save, while the
    // stamp is read when the save runs. The count never goes down: typing a cell back to its old
    // text still leads to a serialized save, not to the source bytes.
    return [stamp = _stamp, bytes = _changeCount == 0 ? _sourceBytes : serialize(_opened.data, _opened)](QString file) {
        return writeSheetBytes(stamp, bytes, std::move(file));
    };
}

} // namespace orvel
