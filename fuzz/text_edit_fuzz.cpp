// libFuzzer target: the text decoders the editors open files with, the
// plain-text editor's paragraphs and save, and the CSV sheet.
#include "services/doc_edit/text_flow.h"
#include "services/office/text_document.h"
#include "services/office/text_encoding.h"
#include "services/sheets/csv_sheet.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // These calls stand outside any try, so an exception from them would escape the target and end
    // the run.
    orvel::decodeTextBytes(bytes, true);
    orvel::isLegacyEncodedText(bytes);
    const QString text = orvel::decodeTextBytes(bytes);
    orvel::detectEol(text);
    try {
        QList<orvel::EditableParagraph> paragraphs = orvel::textParagraphs(bytes);
        // Saved once as read and once with a blank paragraph added, so the save also meets a list
        // that differs from the file's.
        orvel::textSave(bytes, paragraphs);
        paragraphs.append(orvel::EditableParagraph::blank());
        orvel::textSave(bytes, paragraphs);
    } catch (const std::exception&) {
    }
    // One try per delimiter, so a refusal with the comma still leaves the semicolon and the tab to
    // run.
    for (const char* delimiter : {",", ";", "\t"}) {
        try {
            orvel::csvText(orvel::parseCsv(text, QString::fromLatin1(delimiter)));
        } catch (const std::exception&) {
        }
    }
    return 0;
}
