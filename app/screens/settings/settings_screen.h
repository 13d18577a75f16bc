#pragma once
// The settings screen of the "/settings" destination: a side list of
// sections (cloud only when a cloud store exists) and the chosen section's
// rows. Every control acts at once through the service that owns the
// setting; the screen stores nothing, starts at "General & appearance" each
// time it is built, and follows its services' change notifications.
//
// The account pages (details, security, deletion) and the e-mail opt-in
// belong to the account screens, which fill in settingsAccountHooks(); until
// they do, the account buttons open a page that names the screen and the
// opt-in row is not shown.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

class AuthService;

struct SettingsAccountHooks {
    // Each builds its page for the session.
    std::function<QWidget*(AuthService*)> account;
    std::function<QWidget*(AuthService*)> security;
    std::function<QWidget*(AuthService*)> deleteAccount;
    // Stores the signed-in user's e-mail opt-in; throws on failure.
    std::function<QCoro::Task<void>(AuthService*, bool)> setMarketingOptIn;
};
SettingsAccountHooks& settingsAccountHooks();

// The route names the account pages are pushed under.
namespace settingsRoutes {
inline constexpr const char* account = "/account";
inline constexpr const char* security = "/account/security";
inline constexpr const char* deleteAccount = "/account/delete";
inline constexpr const char* licences = "/settings/licences";
} // namespace settingsRoutes

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    enum class Section { general, files, account, signatures, cloud, privacy, language, about };
    static constexpr const char* version = "4.9.1";

    explicit SettingsScreen(QWidget* parent = nullptr);

    Section section() const { return _section; }
    void select(Section section);
    // The sections the side list shows, in order.
    QList<Section> shownSections() const;

    // The first letters of the first two words of name, upper-cased; none
    // for a blank name.
    static QString initials(const QString& name);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void build();
    void buildSide();
    void buildBody();
    void queueBuild();
    void onServiceChange(Section section);

    QWidget* sideItem(Section section);
    void addGeneral(QVBoxLayout* body);
    void addFiles(QVBoxLayout* body);
    void addAccount(QVBoxLayout* body);
    void addSignatures(QVBoxLayout* body);
    void addCloud(QVBoxLayout* body);
    void addPrivacy(QVBoxLayout* body);
    void addLanguage(QVBoxLayout* body);
    void addAbout(QVBoxLayout* body);
    QWidget* privacyRow();
    QWidget* storageRow();
    QWidget* marketingRow();
    QWidget* usageRow();

    void openPrivacy();
    void shareApp();
    void openAccountPage(const char* route);
    static QCoro::Task<void> clearTemp(QPointer<SettingsScreen> self);
    static QCoro::Task<void> signOut(QPointer<SettingsScreen> self);
    static QCoro::Task<void> toggleMarketing(QPointer<SettingsScreen> self, bool value);
    static QCoro::Task<void> toggleUsage(QPointer<SettingsScreen> self, bool value);
    static QCoro::Task<void> readUsage(QPointer<SettingsScreen> self);
    static QCoro::Task<void> readTemp(QPointer<SettingsScreen> self, QPointer<QWidget> row);

    Section _section = Section::general;
    bool _started = false;
    QWidget* _side = nullptr;
    QScrollArea* _content = nullptr;
    bool _queued = false;
    // The e-mail opt-in asked for while its request is in flight.
    std::optional<bool> _pendingMarketing;
    // The usage switch as shown; off until its value is read.
    bool _usageShown = false;
    bool _usageRead = false;
    // The last save place, read once.
    std::optional<std::optional<QString>> _lastSave;
};

// The screen of the "/settings" destination, also opened by the job
// system's low-space question.
void registerSettingsScreen();

} // namespace orvel
