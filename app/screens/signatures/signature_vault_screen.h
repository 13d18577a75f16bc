#pragma once
// The signature vault screen: the saved signatures and initials as a grid,
// default first. For managing (the "/signatures" destination and the vault
// tool) it creates items through the signature pad, renames, deletes and
// sets the default, one action at a time. In pick mode (the signing screens)
// it is read-only: a tap returns the item and nothing can be changed, and
// pickSignature refuses outright while the computer is handed to another
// person. The list loads when the screen starts and after each change.
#include "services/signatures/signature_asset.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QPushButton;

namespace orvel {

class Route;

class SignatureVaultScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignatureVaultScreen(bool pick = false, QWidget* parent = nullptr);
    ~SignatureVaultScreen() override;

    // Opens the vault in pick mode and completes with the chosen item, or
    // none when the user left it. Opens nothing (none at once) while a route
    // of the navigator is handed to another person.
    static QCoro::Task<std::optional<SignatureAsset>> pickSignature(QPointer<QWidget> context);
    // Marks route as showing the computer to someone other than its user
    // (in-person signing): no vault opens above it.
    static void markHandedOver(Route* route);
    static bool handedOver(const QWidget* context);

    bool pickMode() const { return _pick; }
    const std::optional<QList<SignatureAsset>>& items() const { return _items; }
    bool loadFailed() const { return _loadFailed; }
    bool working() const { return _working; }
    // What a pick returned; none until a tile was tapped in pick mode.
    const std::optional<SignatureAsset>& picked() const { return *_picked; }

    // Reads the list again (also what the error state's refresh does).
    void reload();
    // The create flow, the item menu and a tile's tap, as the screen's
    // buttons run them.
    void create();
    void openMenu(const SignatureAsset& asset);
    void tap(const SignatureAsset& asset);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showBody();
    void placeButton();
    static QCoro::Task<void> load(QPointer<SignatureVaultScreen> self);
    // The first load asks a signed-in account once whether it takes the
    // items saved while nobody was signed in, then lists.
    static QCoro::Task<void> askThenLoad(QPointer<SignatureVaultScreen> self);
    static QCoro::Task<void> guard(QPointer<SignatureVaultScreen> self, std::function<QCoro::Task<bool>()> action);
    static QCoro::Task<bool> createFlow(QPointer<SignatureVaultScreen> self);
    static QCoro::Task<bool> menuFlow(QPointer<SignatureVaultScreen> self, SignatureAsset asset);

    bool _pick;
    std::optional<QList<SignatureAsset>> _items;
    bool _loadFailed = false;
    bool _working = false;
    bool _started = false;
    std::shared_ptr<std::optional<SignatureAsset>> _picked;
    QWidget* _body = nullptr;
    QWidget* _shown = nullptr;
    QPushButton* _newButton = nullptr;
};

} // namespace orvel
