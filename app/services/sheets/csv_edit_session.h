#pragma once
// The edit session of a CSV or TSV file: rows of field texts written back in
// the file's own delimiter, line ending, byte-order mark, encoding and
// quoting. Cells hold exactly what the user types. A session without
// changes saves the bytes it was opened with.
#include "services/office/edit_source_stamp.h"
#include "services/sheets/csv_sheet.h"
#include "services/sheets/sheet_edit_session.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace orvel {

class CsvEditSession : public SheetEditSession {
public:
    // What reading the file found.
    struct Opened {
        CsvData data;
        bool utf8Bom = false;
        std::optional<QString> utf16; // "le" or "be"
        bool legacy = false;
    };

    CsvEditSession(QByteArray sourceBytes, Opened opened, QString sheetName, EditSourceStamp stamp = {});

    static QCoro::Task<std::unique_ptr<CsvEditSession>> open(QString file);
    // Decodes and parses the bytes; path gives the extension (".tsv").
    static Opened read(const QByteArray& bytes, const QString& path);
    static QByteArray serialize(const CsvData& data, const Opened& opened);

    QStringList sheetNames() const override { return {_sheetName}; }
    bool legacyEncoding() const override { return _opened.legacy; }
    int changeCount() const override { return _changeCount; }
    QString inputText(int sheet, int row, int col) override;
    bool isFormula(int, int, int) const override { return false; }
    void setCell(int sheet, int row, int col, const QString& text) override;
    void insertRow(int sheet, int row) override;
    void deleteRow(int sheet, int row) override;
    void clearRow(int sheet, int row) override;
    EditWriter writer() const override;

    const CsvData& data() const { return _opened.data; }

private:
    QByteArray _sourceBytes;
    Opened _opened;
    QString _sheetName;
    // Shared with a save under way, which may end after this session.
    std::shared_ptr<EditSourceStamp> _stamp;
    int _changeCount = 0;
};

} // namespace orvel
