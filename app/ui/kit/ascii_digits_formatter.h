#pragma once
// The input formatter of numeric fields: keeps only digits, with
// Arabic-Indic (U+0660..U+0669) and Extended Arabic-Indic (U+06F0..U+06F9)
// digits turned into ASCII, and moves the selection with them.
#include <QString>

class QLineEdit;

namespace orvel {

struct EditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    bool operator==(const EditValue&) const = default;
};

struct AsciiDigitsFormatter {
    // Every character in order, those digits replaced by ASCII, others kept.
    static QString normalize(const QString& text);
    // The digits of the proposed value only; each selection offset becomes
    // the number of digits before it (negative offsets stay). The old value
    // is not consulted.
    static EditValue formatEditUpdate(const EditValue& oldValue, const EditValue& newValue);
    // Applies the formatter to every edit of field.
    static void install(QLineEdit* field);
};

} // namespace orvel
