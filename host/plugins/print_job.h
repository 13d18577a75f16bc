#pragma once
// The one entry point of the printer library (data/printer.so), resolved by
// name at the first print. Nothing else crosses.
#include "services/plugins/print_plugin.h"

#include <QString>

#include <functional>

class QWidget;

// Shows the window-modal print dialog over parent for *documentName of
// pageCount (at least 1) pages and prints the chosen ones from *pages (moved from), into
// the PDF file *outputFile instead of a printer when it is not empty; *done
// (moved from) answers once.
extern "C" __attribute__((visibility("default"))) void
orvelPrinterPrint(QWidget* parent, const QString* documentName, int pageCount, orvel::PrintPlugin::PageSource* pages,
                  const QString* outputFile, std::function<void(orvel::PrintPlugin::Outcome)>* done);

namespace orvel::host {

inline constexpr const char* printerPrintName = "orvelPrinterPrint";
using PrinterPrintEntry = void (*)(QWidget*, const QString*, int, PrintPlugin::PageSource*, const QString*,
                                   std::function<void(PrintPlugin::Outcome)>*);

} // namespace orvel::host
