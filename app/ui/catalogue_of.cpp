#include "ui/catalogue_of.h"

#include "core/current_l10n.h"

#include <QObject>
#include <QWidget>

namespace orvel {

namespace {

// A window's catalogue, kept as a child object so that it goes with the window.
class CatalogueHolder final : public QObject {
public:
    explicit CatalogueHolder(QWidget* window, std::shared_ptr<const AppLocalizations> catalogue)
        : QObject(window), catalogue(std::move(catalogue))
    {
        setObjectName(QStringLiteral("orvel-l10n-catalogue"));
    }

    std::shared_ptr<const AppLocalizations> catalogue;
};

CatalogueHolder* holderOf(const QWidget* window)
{
    const auto children = window->children();
    for (QObject* child : children) {
        if (auto* holder = dynamic_cast<CatalogueHolder*>(child)) {
            return holder;
        }
    }
    return nullptr;
}

// Dialogs and other top-level windows have their own window(); walk up
// through their parents to the window that holds the catalogue.
std::shared_ptr<const AppLocalizations> windowCatalogue(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        w = w->window();
        if (const CatalogueHolder* holder = holderOf(w); holder && holder->catalogue) {
            return holder->catalogue;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const AppLocalizations> sharedL10nOf(const QWidget* widget)
{
    if (auto catalogue = windowCatalogue(widget)) {
        return catalogue;
    }
    throw MissingLocalizationsError("l10nOf: no catalogue is set for this widget's window");
}

const AppLocalizations& l10nOf(const QWidget* widget) { return *sharedL10nOf(widget); }

void setWindowCatalogue(QWidget* window, std::shared_ptr<const AppLocalizations> catalogue)
{
    Q_ASSERT(window != nullptr);
    CatalogueHolder* holder = holderOf(window);
    if (!catalogue) {
        delete holder;
        return;
    }
    if (holder) {
        holder->catalogue = std::move(catalogue);
    } else {
        new CatalogueHolder(window, std::move(catalogue));
    }
}

std::shared_ptr<const AppLocalizations> catalogueOf(const QWidget* widget)
{
    // Widgets built before they join a window ask this at every start: no
    // exception for that.
    if (auto catalogue = windowCatalogue(widget)) {
        return catalogue;
    }
    return currentL10n();
}

} // namespace orvel
