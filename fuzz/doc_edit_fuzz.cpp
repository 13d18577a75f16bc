// libFuzzer target: the DOCX, ODT and RTF editing readers, and the saves that
// read the same bytes again to patch them. Packages come as they stand or
// zipped stored from mutated parts (see fuzz_package.h); RTF is the input
// itself.
#include "services/doc_edit/docx_flow.h"
#include "services/doc_edit/odt_flow.h"
#include "services/doc_edit/rtf_flow.h"
#include "support/fuzz_package.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// Reads, then saves the paragraphs unchanged and with the first editable one
// changed and a new one added, so the patching walks the same tree again.
template <typename Read, typename Save>
void readAndSave(const QByteArray& bytes, Read read, Save save)
{
    QList<orvel::EditableParagraph> paragraphs;
    try {
        paragraphs = read(bytes);
    } catch (const std::exception&) {
        return;
    }
    try {
        save(bytes, paragraphs);
        const auto editable = std::find_if(paragraphs.begin(), paragraphs.end(),
                                           [](const orvel::EditableParagraph& p) { return !p.lock; });
        if (editable != paragraphs.end()) {
            editable->text += QStringLiteral(" x");
            editable->style = orvel::ParaStyle::heading1;
            editable->bold = true;
            paragraphs.append(orvel::EditableParagraph::blank());
            save(bytes, paragraphs);
        }
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray package = orvel::fuzz::packageFromInput(input);
    readAndSave(package, orvel::docxParagraphs, orvel::docxSave);
    readAndSave(package, orvel::odtParagraphs, orvel::odtSave);
    readAndSave(input, [](const QByteArray& bytes) { return orvel::rtfParagraphs(bytes); }, orvel::rtfSave);
    return 0;
}
