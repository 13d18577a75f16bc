#pragma once
// The toolkit's own texts (the file dialog, standard buttons, the context
// menus of text fields) in the language on screen, from the Qt translations
// installed with the system. A language Qt has no translation for leaves
// them in English; a switch removes the previous language's catalogue first,
// so nothing of it stays behind. Main thread only.
#include "l10n/locale.h"

#include <QString>
#include <QTranslator>

#include <memory>

namespace orvel {

class ToolkitTranslations {
public:
    ToolkitTranslations() = default;
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Installs the toolkit's catalogue for locale; whether Qt has one. The
    // folder defaults to Qt's own translations folder.
    bool use(const Locale& locale, const QString& folder = {});

private:
    std::unique_ptr<QTranslator> _translator;
};

} // namespace orvel
