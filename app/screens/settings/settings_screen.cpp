/*
 * Shows the settings as two columns: a side list of sections and a scrolled body for the chosen
 * one. Nothing is filled in until the screen lies under an application scope; start() then
 * connects the services once and builds both columns. From there a tap calls a service or sets a
 * field, and the body is made anew from what the services and fields say. Slow work runs in
 * coroutines that hold the screen by QPointer and test it before touching it after a wait.
 * Rebuilds caused by a service or a tap wait for the next turn of the event loop, since they
 * delete the row that was tapped.
 */
#include "screens/settings/settings_screen.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/scope_exit.h"
#include "core/theme_controller.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/library_navigation.h"
#include "screens/onboarding/onboarding_screen.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "services/platform/connectivity_service.h"
#include "services/platform/legal_service.h"
#include "services/platform/share_service.h"
#include "services/platform/usage_events.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/job_events.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/placeholder_page.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/settings_rows.h"
#include "ui/library/file_actions.h"
#include "ui/library/folder_picker.h"
#include "ui/licence_registry.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_destination.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

// The address of the program's store page, named by the share message.
#ifndef ORVEL_STORE_URL
#define ORVEL_STORE_URL "https://orvel.app/download/"
#endif

namespace orvel {

namespace {

// Process-wide, so two screens or two taps never clear at once.
bool clearingTemp = false;

// What the side list and the head of the body share about a section. The icon is a variant, since
// the pictures come from two sets, DesktopIcon and KitIcon, each with its own paint function.
struct SettingsSectionLook {
    SettingsGlyph icon;
    QString title;
    QString hint;
};

// The switch has no default, so a compiler can warn when a section is added without a look. The
// empty result after it is reached only by a value outside the enum.
SettingsSectionLook describeSection(SettingsScreen::Section section, const AppLocalizations& l10n)
{
    switch (section) {
    case SettingsScreen::Section::general: return {DesktopIcon::sun, l10n.desktopSettingsGeneral(), l10n.desktopSettingsGeneralHint()};
    case SettingsScreen::Section::files: return {DesktopIcon::folder, l10n.desktopSettingsFiles(), l10n.desktopSettingsFilesHint()};
    case SettingsScreen::Section::account: return {DesktopIcon::person, l10n.desktopSettingsAccount(), l10n.desktopSettingsAccountHint()};
    case SettingsScreen::Section::signatures:
        return {KitIcon::pen, l10n.desktopSettingsSignatures(), l10n.desktopSettingsSignaturesHint()};
    case SettingsScreen::Section::cloud: return {KitIcon::cloud, l10n.cloudBackupTitle(), l10n.desktopSettingsCloudHint()};
    case SettingsScreen::Section::privacy: return {DesktopIcon::shield, l10n.desktopSettingsPrivacy(), l10n.desktopSettingsPrivacyHint()};
    case SettingsScreen::Section::language: return {DesktopIcon::globe, l10n.desktopSettingsLanguage(), l10n.desktopSettingsLanguageHint()};
    case SettingsScreen::Section::about: return {KitIcon::info, l10n.desktopSettingsAbout(), l10n.desktopSettingsAboutHint()};
    }
    return {};
}

QString settingsSectionName(SettingsScreen::Section section)
{
    // Indexed by the number of the enum value, so the order here must follow the order in which
    // Section declares its values, and a new section needs a name at its own place. The names end
    // up in object names such as "settings-side-cloud" and "settings-body-cloud", so they stay the
    // same in every language.
    static const char* names[] = {"general", "files", "account", "signatures", "cloud", "privacy", "language", "about"};
    return QString::fromLatin1(names[int(section)]);
}

// A side item: icon and title on one line, the selected one highlighted.
class SettingsSideItem : public QAbstractButton {
public:
    // The selected state is fixed when the item is made. The list is built again on each
    // selection, so no item has to be told that it lost the highlight.
    SettingsSideItem(SettingsSectionLook look, bool selected, QWidget* parent) : QAbstractButton(parent), _look(std::move(look))
    {
        setCheckable(true);
        setChecked(selected);
        setText(kit::asWritten(_look.title));
        setAccessibleName(_look.title);
        setFixedHeight(38);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // A checkable button would flip its checked state on a click. Left empty, a click changes
    // nothing by itself: the highlight moves when the screen accepts the selection and rebuilds
    // the list, so a refused selection leaves it where it was.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(isChecked() ? desk.accentWash() : desk.hover);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 8, 8);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The leading edge is worked out by hand, as the painter does not mirror coordinates. With
        // an item 236 wide the icon starts at 12 from left to right and at 236 - 12 - 18 = 206
        // from right to left. Its top is (38 - 18) / 2 = 10.
        const QRectF icon(rtl ? width() - 12 - 18 : 12, (height() - 18) / 2.0, 18, 18);
        const QColor iconColor = isChecked() ? desk.accent : desk.muted;
        if (const auto* glyph = std::get_if<DesktopIcon>(&_look.icon)) {
            paintDesktopIcon(painter, *glyph, icon, iconColor);
        } else {
            paintKitIcon(painter, std::get<KitIcon>(_look.icon), icon, iconColor, rtl);
        }
        const QFont font = titleFont();
        painter.setFont(font);
        painter.setPen(desk.text);
        // Both cases leave 10 between icon and title and 8 at the far edge. For a width of 236 the
        // title gets 188: from 40 to 228 left to right, or from 8 to 196 right to left, with the
        // icon at 206.
        const QRect textRect =
            rtl ? QRect(8, 0, titleWidth(), height()) : QRect(12 + 18 + 10, 0, titleWidth(), height());
        const QString shown = QFontMetrics(font).elidedText(_look.title, Qt::ElideRight, textRect.width());
        // Leading: the painter mirrors it in a right-to-left window, so the
        // title stays beside the icon.
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        // The title can fit at one width and be cut at another, so the tooltip is decided again on
        // each resize, with the same font choice and the same measure as the painting.
        kit::setCutTooltip(this, _look.title, !fitsWhole(titleFont()));
    }

private:
    // Leading margin, icon, gap and trailing margin taken from the width. The text rectangles in
    // paintEvent use the same numbers in another form, so a change to one needs the other changed
    // too.
    int titleWidth() const { return width() - 12 - 18 - 10 - 8; }
    // A title a little too long for the side column ("À propos et mentions
    // légales") is set a size or two smaller rather than cut; a longer one
    // is cut at the smallest size, with the whole title as its tooltip.
    QFont titleFont() const
    {
        // Tries 13.5 first, then 13, 12.5, 12 and 11.5, and stops at the first size that fits. The
        // loop tests the font of the step before, so the last size is returned without a test; a
        // title still too long there is left to the eliding. The checked state is part of the
        // font, so a title is measured as it will be drawn.
        QFont font = settingsFont(13.5, isChecked(), _look.title);
        for (double size = 13.0; size >= 11.5 && !fitsWhole(font); size -= 0.5) {
            font = settingsFont(size, isChecked(), _look.title);
        }
        return font;
    }
    // As the painting decides it: the eliding measures the shaped line,
    // which can be a pixel wider than the sum of the advances.
    bool fitsWhole(const QFont& font) const
    {
        // Elided text equals the title exactly when nothing had to be cut, so this answers with
        // the same call that paints the line.
        return QFontMetrics(font).elidedText(_look.title, Qt::ElideRight, titleWidth()) == _look.title;
    }
    SettingsSectionLook _look;
};

QPushButton* settingsOutlinedButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(kit::asWritten(text), parent);
    button->setFont(settingsFont(13, true, text));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The page of the licences of the libraries and fonts registered at start.
QWidget* licencesPage()
{
    // Made without a parent: the caller hands the page to a route. The colours and texts are read
    // once here, while the page stands alone.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsLicences"));
    page->setAutoFillBackground(true);
    const DesktopPalette& desk = DesktopThemeContext::desk(page);
    const AppLocalizations& l10n = *catalogueOf(page);
    auto* layout = kit::column(page, {24, 16, 24, 16});
    auto* back = new QPushButton(kit::asWritten(l10n.uiBackTooltip()), page);
    back->setProperty("orvelButton", QStringLiteral("text"));
    // The page is also the context object of the connection, so the connection ends with the page
    // and the captured pointer is not used after it.
    QObject::connect(back, &QPushButton::clicked, page, [page] { popPageIfCurrent(page); });
    layout->addWidget(back, 0, Qt::AlignLeading);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setSpacing(14);
    column->addWidget(settingsLabel(l10n.appAboutOrvel() + QStringLiteral(" · ") + QString::fromLatin1(SettingsScreen::version),
                                    20, true, desk.text, list));
    // The registry calls back with one entry at a time and the labels are added as they come. When
    // collecting throws, the entries added before it stay, the failure goes to the log, and the
    // page is still finished and shown.
    try {
        LicenceRegistry::collect([&](const LicenceEntry& entry) {
            auto* packages = settingsLabel(entry.packages.join(QStringLiteral(", ")), 14, true, desk.text, list);
            packages->setWordWrap(true);
            column->addWidget(packages);
            auto* text = settingsLabel(entry.paragraphs.join(QStringLiteral("\n\n")), 12, false, desk.muted, list);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(text);
            return true;
        });
    } catch (const std::exception& e) {
        qDebug().noquote() << "Orvel licences not shown:" << e.what();
    }
    column->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return page;
}

// Takes ownership of page whatever happens: the route gets it when a navigator is found above
// context, and otherwise it is deleted here, as it has no parent that would do so. Callers must
// not use page after the call.
void pushSettingsPage(QWidget* context, const QString& name, QWidget* page)
{
    if (Navigator* navigator = Navigator::of(context)) {
        navigator->push(new Route(name, page));
    } else {
        delete page;
    }
}

} // namespace

// One table for the whole process, made on the first call and returned by reference so that other
// code can fill it in. Empty entries are allowed: an account page without a builder gets a
// placeholder, and without setMarketingOptIn the marketing row is left out.
SettingsAccountHooks& settingsAccountHooks()
{
    static SettingsAccountHooks hooks;
    return hooks;
}

// Sets up the two empty columns and no more. The texts, the sections and the services depend on
// the scope around the screen, which a screen just constructed may not have yet; start() does that
// part.
SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    setAutoFillBackground(true);
    auto* layout = kit::row(this, {}, 0);
    _side = new QWidget(this);
    _side->setObjectName(QStringLiteral("settingsSide"));
    _side->setFixedWidth(264);
    _side->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(_side);
    _content = new QScrollArea(this);
    _content->setObjectName(QStringLiteral("settingsContent"));
    _content->setWidgetResizable(true);
    _content->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_content, 1);
}

// Called for each show, also when the window comes back from being minimised or hidden. start()
// returns at once after the first success, so the repeated call costs nothing and does not connect
// twice.
void SettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    start();
}

// Safe to call again: it does nothing once started, and nothing without a scope, so a later call
// can still succeed. The flag is set before the connections and the first build, so that select()
// and changeEvent() take the screen as ready from then on.
void SettingsScreen::start()
{
    // The services are reached once the screen lies under the window's scope.
    if (_started || !AppScope::find(this)) {
        return;
    }
    _started = true;
    AppServices& services = AppScope::of(this);
    // Each service is tied to the one section that shows its state, and a change rebuilds the body
    // only while that section is open. The other sections need no notice, as they read the
    // services afresh when they are built. With the screen as context, the connections end when it
    // is destroyed.
    connect(services.auth(), &AuthService::changed, this, [this] { onServiceChange(Section::account); });
    // The cloud service is the one that also decides whether its section is listed, so its change
    // renews the side list as well as the body.
    connect(services.cloud(), &CloudBackupService::changed, this, [this] {
        buildSide();
        onServiceChange(Section::cloud);
    });
    connect(services.connectivity(), &ConnectivityService::changed, this, [this] { onServiceChange(Section::general); });
    connect(services.theme(), &ThemeController::changed, this, [this] { onServiceChange(Section::general); });
    connect(services.locale(), &LocaleController::changed, this, [this] { onServiceChange(Section::language); });
    connect(services.storage(), &StorageService::saveFolderChanged, this, [this] { onServiceChange(Section::files); });
    connect(services.storage(), &StorageService::tempChangesChanged, this, [this] { onServiceChange(Section::files); });
    // Not waited for: the screen is built at once with the value _usageShown has, and the privacy
    // section is redrawn when the stored setting has been read.
    unawaited(readUsage(this), QStringLiteral("SettingsScreen.readUsage"));
    build();
}

// Gives the sections in the order of the side list. Cloud is listed while the service offers at
// least one provider, and is left out as long as no scope is found. The scope is looked up with
// find() first because this can be asked before the screen has one.
QList<SettingsScreen::Section> SettingsScreen::shownSections() const
{
    QList<Section> sections;
    const bool cloud = AppScope::find(this) && !AppScope::of(this).cloud()->providers().isEmpty();
    for (Section s : {Section::general, Section::files, Section::account, Section::signatures, Section::cloud,
                      Section::privacy, Section::language, Section::about}) {
        if (s != Section::cloud || cloud) {
            sections << s;
        }
    }
    return sections;
}

void SettingsScreen::select(Section section)
{
    // Lets a caller choose a section before the first show, provided the screen already lies in a
    // scope. Without one the request is dropped, not remembered, and the same goes for a section
    // that is not listed.
    start();
    if (!_started || !shownSections().contains(section)) {
        return;
    }
    _section = section;
    // The side list is built first, as it carries the highlight and may correct _section. The body
    // then opens at its top, which is wanted here and not in onServiceChange().
    buildSide();
    buildBody();
}

void SettingsScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends palette and style events while the screen is still being put together. Before
    // start() there is nothing built to renew, and the services may be out of reach.
    if (!_started) {
        return;
    }
    if (event->type() == QEvent::LanguageChange) {
        build();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Queued rather than built at once, because one theme change can send several such events,
        // and because buildSide() sets the palette of the screen and so causes a PaletteChange
        // itself. A direct build would run inside the one under way. Setting an equal palette
        // sends no event, so the chain ends by itself.
        queueBuild();
    }
}

void SettingsScreen::queueBuild()
{
    // Several requests in one turn become one build. The flag is cleared before build() runs, so
    // an event sent during the build can queue the next one.
    if (_queued) {
        return;
    }
    _queued = true;
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        build();
    });
}

// Rebuilds the body when the given section is the one shown, and otherwise does nothing. The side
// list is left alone, so a caller whose change affects the list has to renew it too.
void SettingsScreen::onServiceChange(Section section)
{
    if (_section == section) {
        // After the turn: the tap that changed the service may still be on the stack of a row.
        QTimer::singleShot(0, this, [this, section] {
            // Tested a second time because the user may have moved to another section in between;
            // its body would then be rebuilt for nothing and lose its place.
            if (_section == section) {
                // Read before the rebuild, as buildBody() puts a new page in the scroll area and
                // sets the bar to 0. Without this, flipping a switch far down would throw the
                // reader back to the top.
                const int scrolled = _content->verticalScrollBar()->value();
                buildBody();
                _content->verticalScrollBar()->setValue(scrolled);
            }
        });
    }
}

void SettingsScreen::build()
{
    buildSide();
    buildBody();
}

void SettingsScreen::buildSide()
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    // The open section can drop out of the list, as cloud does when no provider is left. General
    // is always listed, so it takes the place. build() and select() call this method before
    // buildBody(), which then works on the corrected section.
    if (!shownSections().contains(_section)) {
        _section = Section::general;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, desk.base);
    setPalette(palette);
    // The line between the columns has to lie on the side of the content. A style sheet does not
    // mirror its borders, so the edge is chosen by direction: right in a left-to-right window,
    // left in a right-to-left one. The colours are written with HexArgb, since the plain form of
    // name() drops the alpha.
    _side->setStyleSheet(QStringLiteral("#settingsSide { background: %1; border: none; %2: 1px solid %3; }")
                             .arg(desk.chrome.name(QColor::HexArgb),
                                  layoutDirection() == Qt::RightToLeft ? QStringLiteral("border-left")
                                                                       : QStringLiteral("border-right"),
                                  desk.border.name(QColor::HexArgb)));
    // A copy of the list: each deletion takes its child out of the live one.
    qDeleteAll(_side->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // A widget holds one layout, and Qt refuses a second while the first is there. Deleting a
    // layout leaves its widgets alone, which is why they are deleted separately. On the first
    // build layout() is null, and deleting null does nothing.
    delete _side->layout();
    auto* layout = kit::column(_side, {14, 20, 14, 16}, 2);
    const QString heading = kit::upperCased(this, l10n.homeSettings());
    auto* title = settingsLabel(heading, 12, true, desk.muted, _side);
    title->setObjectName(QStringLiteral("settingsSideHeading"));
    // The capitals are for the eye; a screen reader gets the word in its normal spelling, as some
    // readers spell out words set in capitals.
    title->setAccessibleName(l10n.homeSettings());
    title->setContentsMargins(12, 0, 12, 10);
    layout->addWidget(title);
    for (Section section : shownSections()) {
        layout->addWidget(sideItem(section));
    }
    layout->addStretch(1);
    auto* version = settingsLabel(QStringLiteral("Orvel ") + QString::fromLatin1(SettingsScreen::version), 12, false,
                                  desk.muted, _side);
    version->setObjectName(QStringLiteral("settingsVersion"));
    version->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(version);
}

// Makes one entry of the list, highlighted when its section is the open one. The section is copied
// into the click handler, so the handler does not depend on the item, which is gone once the new
// list is built.
QWidget* SettingsScreen::sideItem(Section section)
{
    auto* item = new SettingsSideItem(describeSection(section, *catalogueOf(this)), section == _section, _side);
    item->setObjectName(QStringLiteral("settings-side-") + settingsSectionName(section));
    connect(item, &QAbstractButton::clicked, this, [this, section] {
        // The item is rebuilt by the selection; leave it first.
        QTimer::singleShot(0, this, [this, section] { select(section); });
    });
    return item;
}

// Makes the whole page of the open section from nothing and swaps it in at the end. Nothing in the
// old page is updated or reused, so state that has to survive a rebuild must live in the screen or
// in a service.
void SettingsScreen::buildBody()
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settings-body-") + settingsSectionName(_section));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, desk.base);
    page->setPalette(palette);
    auto* outer = kit::row(page, {36, 28, 36, 36});
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(780);
    auto* column = kit::column(columnWidget, {}, 0);
    const SettingsSectionLook look = describeSection(_section, l10n);
    auto* title = settingsLabel(look.title, 26, true, desk.text, columnWidget);
    title->setObjectName(QStringLiteral("settingsTitle"));
    column->addWidget(title);
    column->addSpacing(6);
    auto* hint = settingsLabel(look.hint, 14, false, desk.muted, columnWidget);
    hint->setObjectName(QStringLiteral("settingsHint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(24);
    // Joined to the column before it is filled, so that the groups the add methods create without
    // a parent get columnWidget as their parent when they are added. The spacing of 22 lies
    // between the groups, apart from the 24 below the hint.
    auto* groups = new QVBoxLayout;
    groups->setSpacing(22);
    column->addLayout(groups);
    // The methods append their groups to the layout passed in and return nothing. A new section
    // needs a case here as well as a look, a name and a place in shownSections(); without the case
    // it would show its title and hint alone.
    switch (_section) {
    case Section::general: addGeneral(groups); break;
    case Section::files: addFiles(groups); break;
    case Section::account: addAccount(groups); break;
    case Section::signatures: addSignatures(groups); break;
    case Section::cloud: addCloud(groups); break;
    case Section::privacy: addPrivacy(groups); break;
    case Section::language: addLanguage(groups); break;
    case Section::about: addAbout(groups); break;
    }
    column->addStretch(1);
    // Aligned to the leading top corner, so that a wide window leaves free space beside the
    // column, which stops growing at 780, and a short section stays at the top.
    outer->addWidget(columnWidget, 1, Qt::AlignLeading | Qt::AlignTop);
    outer->addStretch(0);
    // The scroll area takes ownership of the page and deletes the one it held before, with all its
    // rows. This is the moment when pointers to old rows go stale.
    _content->setWidget(page);
    _content->verticalScrollBar()->setValue(0);
}

void SettingsScreen::addGeneral(QVBoxLayout* body)
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    const DesktopPalette& desk = DesktopThemeContext::desk(this);

    auto* appearance = new SettingsGroup(l10n.appAppearance());
    ThemeController* theme = services.theme();
    const SegmentTrack::Entries modes = {{QVariant(int(ThemeMode::system)), l10n.appThemeSystem()},
                                         {QVariant(int(ThemeMode::light)), l10n.appThemeLight()},
                                         {QVariant(int(ThemeMode::dark)), l10n.appThemeDark()}};
    // The modes travel through QVariant as int, so the entries, the selected value and the
    // callback must all use the same conversion. The callback only asks for the mode; the screen
    // is redrawn by the changed signal that start() connected.
    auto* track = new SegmentTrack(QVariant(int(theme->mode())), modes, [theme](QVariant value) {
        unawaited(theme->setMode(ThemeMode(value.toInt())), QStringLiteral("ThemeController.setMode"));
    }, 32, l10n.appTheme());
    track->setObjectName(QStringLiteral("settings-theme"));
    track->setFixedWidth(260);
    // "System" follows the colour scheme of the desktop this build runs on.
    const QString themeHint = l10n.desktopThemeHint(QStringLiteral("Linux"));
    auto* themeRow = new SettingsRow({DesktopIcon::moon, l10n.appTheme(), themeHint, {}, std::nullopt, track, {}, {}});
    themeRow->setObjectName(QStringLiteral("settings-row-theme"));
    appearance->add(themeRow);
    body->addWidget(appearance);

    auto* connection = new SettingsGroup(l10n.desktopSettingsConnection());
    ConnectivityService* connectivity = services.connectivity();
    const bool online = connectivity->online();
    // The row keeps its own callback and can be tapped at a moment when the service is already
    // gone, for instance while the program closes. The weak pointer turns such a tap into nothing.
    QPointer<ConnectivityService> watched = connectivity;
    // Icon, title and colour are chosen from the one value of online read above, so they cannot
    // disagree. The row does not change afterwards: checking again asks the service, and a changed
    // state comes back as a rebuild of this section.
    auto* connectionRow = new SettingsRow(
        {online ? SettingsGlyph(DesktopIcon::globe) : SettingsGlyph(DesktopIcon::wifiOff),
         online ? l10n.appOnline() : l10n.appOffline(), l10n.desktopSettingsConnectionHint(), {},
         online ? desk.success : colorsOf(ThemeScope::of(this)).danger, nullptr, l10n.appCheckAgain(), [watched] {
             if (watched) {
                 unawaited(watched->refresh(), QStringLiteral("ConnectivityService.refresh"));
             }
         }});
    connectionRow->setObjectName(QStringLiteral("settings-row-connection"));
    connection->add(connectionRow);
    body->addWidget(connection);

    auto* help = new SettingsGroup(l10n.desktopSettingsHelp());
    // The callbacks stored in rows are plain functions and not connections with a context object,
    // so nothing drops them when the screen goes. They hold it weakly and test it on each tap. The
    // other sections do the same.
    QPointer<SettingsScreen> self(this);
    auto* tour = new SettingsRow({DesktopIcon::slideshow, l10n.appTourLabel(), l10n.appTourSubtitle(), {}, std::nullopt,
                                  nullptr, l10n.desktopSettingsShow(), [self] {
                                      // Two things can be missing, the screen and a navigator
                                      // above it; in both cases the pointer is null and the tap
                                      // does nothing.
                                      if (Navigator* navigator = self ? Navigator::of(self) : nullptr) {
                                          navigator->push(OnboardingScreen::route(false));
                                      }
                                  }});
    tour->setObjectName(QStringLiteral("settings-row-tour"));
    help->add(tour);
    auto* share = new SettingsRow({DesktopIcon::share, l10n.appShareLabel(), l10n.appShareSubtitle(), {}, std::nullopt,
                                   nullptr, {}, [self] {
                                       if (self) {
                                           self->shareApp();
                                       }
                                   }});
    share->setObjectName(QStringLiteral("settings-row-share"));
    help->add(share);
    body->addWidget(help);
}

void SettingsScreen::addFiles(QVBoxLayout* body)
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<SettingsScreen> self(this);

    auto* saving = new SettingsGroup;
    // An empty value means that no folder was chosen, and the row then names the automatic choice.
    // After picking, the row is not changed here; saveFolderChanged rebuilds the section.
    const std::optional<QString> folder = services.storage()->saveFolder();
    auto* saveRow = new SettingsRow({DesktopIcon::newFolder, l10n.uiSaveNewFilesTo(),
                                     folder ? folderLabel(l10n, *folder) : l10n.uiSaveAutomaticShort(), {}, std::nullopt,
                                     nullptr, {}, [self] {
                                         if (self) {
                                             unawaited(pickSaveFolder(self.data()), QStringLiteral("pickSaveFolder"));
                                         }
                                     }});
    saveRow->setObjectName(QStringLiteral("settings-row-save-folder"));
    saving->add(saveRow);
    body->addWidget(saving);

    auto* storage = new SettingsGroup;
    storage->add(storageRow());
    // The weak pointer is passed on untested, as clearTemp() begins with that test.
    auto* clear = new SettingsRow({DesktopIcon::bin, l10n.appClearTemp(), {}, {}, std::nullopt, nullptr, {}, [self] {
                                       unawaited(clearTemp(self), QStringLiteral("SettingsScreen.clearTemp"));
                                   }});
    clear->setObjectName(QStringLiteral("settings-row-clear-temp"));
    storage->add(clear);
    body->addWidget(storage);
}

// Returns the row at once with the general text, so the section does not wait for the size of the
// temporary files to be measured. readTemp() adds the figures to the same row later, if it still
// exists.
QWidget* SettingsScreen::storageRow()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    auto* row = new SettingsRow({KitIcon::folder, l10n.appWhereFilesKept(), l10n.appFilesKeptInfo(), {}, std::nullopt,
                                 nullptr, {}, {}});
    row->setObjectName(QStringLiteral("settings-row-storage"));
    unawaited(readTemp(this, row), QStringLiteral("SettingsScreen.readTemp"));
    return row;
}

// Takes the screen and the row as weak pointers by value, so both live in the coroutine and can be
// tested after the wait. They can vanish separately: a rebuild of the section deletes the row and
// starts another reading while the screen stays.
QCoro::Task<void> SettingsScreen::readTemp(QPointer<SettingsScreen> self, QPointer<QWidget> row)
{
    if (!self) {
        co_return;
    }
    AppServices& services = AppScope::of(self);
    // Two optionals in one: the outer tells whether the location was asked for, the inner whether
    // there is one. It is asked for once in the life of the screen, so later rebuilds use the
    // stored answer.
    if (!self->_lastSave) {
        try {
            self->_lastSave.emplace(services.share()->lastSaveLocation());
        } catch (...) {
            // emplace() stores an answer of "none", so a failed query is not tried again.
            // Assigning nullopt would empty the outer optional instead and make the next rebuild
            // ask once more.
            self->_lastSave.emplace(std::nullopt);
        }
    }
    std::optional<qint64> size;
    try {
        size = co_await services.storage()->tempBytes();
    } catch (...) {
        // The subtitle stays the information text alone.
        co_return;
    }
    // The cast gives null for a row deleted during the wait, so one test covers that and the type.
    // A size that arrives for an old row is dropped; the row that replaced it has its own reading.
    auto* shown = qobject_cast<SettingsRow*>(row.data());
    if (!self || !shown) {
        co_return;
    }
    const AppLocalizations& l10n = *catalogueOf(self);
    // Starts from the information text and not from the subtitle on screen, so lines are not added
    // twice. The result has two or three lines: the information, the last save location if one is
    // known, and the space in use.
    QString subtitle = l10n.appFilesKeptInfo();
    if (self->_lastSave && *self->_lastSave) {
        subtitle += QStringLiteral("\n") + l10n.appLastSaved(**self->_lastSave);
    }
    subtitle += QStringLiteral("\n") + l10n.appTempUsage(formatBytes(*size));
    shown->setSubtitle(subtitle);
}

// Clears the temporary files after two tests. With jobs active it refuses with a message, since
// they may be using such files. With another clearing under way it leaves without a word, as that
// one will report. There is no wait between the test of clearingTemp and setting it, so on the
// main thread two taps cannot both pass.
QCoro::Task<void> SettingsScreen::clearTemp(QPointer<SettingsScreen> self)
{
    if (!self) {
        co_return;
    }
    AppServices& services = AppScope::of(self);
    if (services.jobs()->activeCount() > 0) {
        showSnack(self.data(), catalogueOf(self)->appTempBusy());
        co_return;
    }
    if (clearingTemp) {
        co_return;
    }
    clearingTemp = true;
    // Released however this ends, also when the error dialog itself fails.
    auto release = onScopeExit([] { clearingTemp = false; });
    // C++ does not allow co_await inside a catch block, and the error dialog has to be awaited.
    // The exception is kept here and shown after the block has ended.
    std::exception_ptr error;
    try {
        // The files are cleared whether or not the screen stays open; the test afterwards concerns
        // the message alone. A result of 0 gets its own text, so the user is not told that zero
        // bytes were freed.
        const qint64 freed = co_await services.storage()->clearTemp(true);
        if (self) {
            const auto l10n = catalogueOf(self);
            showSnack(self.data(), freed != 0 ? l10n->appTempFreed(formatBytes(freed)) : l10n->appTempNothing());
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        co_await showErrorDialog(self.data(), error);
    }
}

// Shows the card in both states and the rest only to a signed-in user. The same objects in the
// card, such as settings-account-name and settings-account-open, carry the user's details or the
// invitation to sign in. Signing in or out changes nothing in place; the service's signal rebuilds
// the section.
void SettingsScreen::addAccount(QVBoxLayout* body)
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    const std::optional<AccountUser>& user = services.auth()->user();
    QPointer<SettingsScreen> self(this);

    auto* cardGroup = new SettingsGroup;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settings-account-card"));
    auto* cardLayout = kit::row(card, {16, 16, 16, 16}, 14);
    auto* avatar = new PlainLabel(card);
    avatar->setObjectName(QStringLiteral("settings-account-avatar"));
    avatar->setFixedSize(48, 48);
    avatar->setAlignment(Qt::AlignCenter);
    // Empty without a user and also for a user whose name is blank; in both cases the person icon
    // is drawn instead, so the circle is not left empty.
    const QString initialsText = user ? initials(user->name) : QString();
    // A radius of 24 is half of the fixed 48, which makes the square a circle. Changing the size
    // means changing the radius too, and the icon's offset below, (48 - 24) / 2 = 12.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px; color: %2;")
                              .arg(desk.accentWash().name(QColor::HexArgb), desk.accent.name(QColor::HexArgb)));
    if (initialsText.isEmpty()) {
        auto* person = new SettingsIconView(DesktopIcon::person, 24, desk.accent, false, avatar);
        person->move(12, 12);
    } else {
        avatar->setText(initialsText);
        avatar->setFont(settingsFont(17, true, initialsText));
    }
    cardLayout->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    if (user) {
        auto* name = settingsLabel(user->name, 15, true, desk.text, card);
        name->setObjectName(QStringLiteral("settings-account-name"));
        texts->addWidget(name);
        auto* emailLine = new QHBoxLayout;
        emailLine->setSpacing(8);
        auto* email = settingsLabel(user->email, 13, false, desk.muted, card);
        email->setObjectName(QStringLiteral("settings-account-email"));
        emailLine->addWidget(email);
        if (user->emailVerified) {
            emailLine->addWidget(new SettingsIconView(KitIcon::checkCircle, 14, desk.success, false, card));
            auto* verified = settingsLabel(l10n.appVerified(), 11, true, desk.success, card);
            verified->setObjectName(QStringLiteral("settings-account-verified"));
            emailLine->addWidget(verified);
        }
        emailLine->addStretch(1);
        texts->addLayout(emailLine);
    } else {
        auto* prompt = settingsLabel(l10n.appSignInOrCreate(), 15, true, desk.text, card);
        prompt->setObjectName(QStringLiteral("settings-account-name"));
        texts->addWidget(prompt);
        auto* optional = settingsLabel(l10n.appAccountOptional(), 13, false, desk.muted, card);
        optional->setWordWrap(true);
        texts->addWidget(optional);
    }
    cardLayout->addLayout(texts, 1);
    auto* open = settingsOutlinedButton(user ? l10n.desktopAccountDetails() : l10n.appSignInOrCreate(), card);
    open->setObjectName(QStringLiteral("settings-account-open"));
    if (!user) {
        open->setProperty("orvelButton", QStringLiteral("filled"));
    }
    connect(open, &QPushButton::clicked, this, [self] {
        if (self) {
            self->openAccountPage(settingsRoutes::account);
        }
    });
    cardLayout->addWidget(open, 0, Qt::AlignVCenter);
    cardGroup->add(card);
    body->addWidget(cardGroup);
    // What follows acts on an existing account, and without a user there is nothing to secure,
    // sign out of or delete.
    if (!user) {
        return;
    }

    auto* security = new SettingsGroup;
    auto* securityRow = new SettingsRow({KitIcon::lock, l10n.appPasswordSecurity(), {}, {}, std::nullopt, nullptr, {}, [self] {
                                             if (self) {
                                                 self->openAccountPage(settingsRoutes::security);
                                             }
                                         }});
    securityRow->setObjectName(QStringLiteral("settings-row-security"));
    security->add(securityRow);
    // Without the hook there is nothing that could store the choice, so the switch is not offered.
    if (settingsAccountHooks().setMarketingOptIn) {
        security->add(marketingRow());
    }
    body->addWidget(security);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* signOutButton = settingsOutlinedButton(l10n.acctSignOut(), nullptr);
    signOutButton->setObjectName(QStringLiteral("settings-sign-out"));
    connect(signOutButton, &QPushButton::clicked, this,
            [self] { unawaited(signOut(self), QStringLiteral("SettingsScreen.signOut")); });
    buttons->addWidget(signOutButton);
    const QColor error = colorsOf(ThemeScope::of(this)).danger;
    QColor halfError = error;
    // The border is the colour of the text at half strength. It relies on HexArgb below, as a name
    // without alpha would draw it at full strength.
    halfError.setAlphaF(0.5);
    auto* remove = settingsOutlinedButton(l10n.appDeleteAccount(), nullptr);
    remove->setObjectName(QStringLiteral("settings-delete-account"));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; }")
                              .arg(error.name(QColor::HexArgb), halfError.name(QColor::HexArgb)));
    connect(remove, &QPushButton::clicked, this, [self] {
        if (self) {
            self->openAccountPage(settingsRoutes::deleteAccount);
        }
    });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    body->addLayout(buttons);
}

// Builds the row whose switch and body both change the choice. Either way toggleMarketing() gets
// the value wanted, not an order to flip, so the two paths cannot cancel each other.
QWidget* SettingsScreen::marketingRow()
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    const std::optional<AccountUser>& user = services.auth()->user();
    // While a request is running the value asked for is shown, and otherwise the one in the
    // account. The row's callback below copies this value and asks for its opposite; that holds
    // because a change of the value rebuilds the row.
    const bool shown = _pendingMarketing ? *_pendingMarketing : (user ? user->marketingOptIn : false);
    QPointer<SettingsScreen> self(this);
    auto* toggle = new SettingsSwitch(shown);
    toggle->setObjectName(QStringLiteral("settings-marketing-switch"));
    toggle->setAccessibleName(l10n.appNewsOffers());
    connect(toggle, &QAbstractButton::clicked, this,
            [self](bool on) { unawaited(toggleMarketing(self, on), QStringLiteral("SettingsScreen.marketing")); });
    auto* row = new SettingsRow({DesktopIcon::mail, l10n.appNewsOffers(), {}, {}, std::nullopt, toggle, {}, [self, shown] {
                                     unawaited(toggleMarketing(self, !shown), QStringLiteral("SettingsScreen.marketing"));
                                 }});
    row->setObjectName(QStringLiteral("settings-row-marketing"));
    return row;
}

QCoro::Task<void> SettingsScreen::toggleMarketing(QPointer<SettingsScreen> self, bool value)
{
    // One request at a time. With "on" pending, a second tap for "off" is not sent or kept. The
    // switch has flipped itself by then, so the section is rebuilt to put it back.
    if (!self || self->_pendingMarketing || !settingsAccountHooks().setMarketingOptIn) {
        if (self) {
            self->onServiceChange(Section::account); // the switch shows the value in force again
        }
        co_return;
    }
    // Set before the wait, so the switch shows the new value at once and further taps are held off
    // until the answer has come.
    self->_pendingMarketing = value;
    self->onServiceChange(Section::account);
    AuthService* auth = AppScope::of(self).auth();
    try {
        co_await settingsAccountHooks().setMarketingOptIn(auth, value);
    } catch (...) {
        if (self) {
            showSnack(self.data(), catalogueOf(self)->appMarketingFailed());
        }
    }
    if (self) {
        // Reached after success and failure alike. With nothing pending the rebuilt row shows the
        // account's own value again, so a failed change springs back without extra code.
        self->_pendingMarketing.reset();
        self->onServiceChange(Section::account);
    }
}

// Shows a failure in a dialog, once the catch block has been left, as in clearTemp(). After
// success nothing is redrawn here: the account section follows the changed signal of the service.
QCoro::Task<void> SettingsScreen::signOut(QPointer<SettingsScreen> self)
{
    if (!self) {
        co_return;
    }
    std::exception_ptr error;
    try {
        co_await AppScope::of(self).auth()->signOut();
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        co_await showErrorDialog(self.data(), error);
    }
}

void SettingsScreen::openAccountPage(const char* route)
{
    const SettingsAccountHooks& hooks = settingsAccountHooks();
    const QString name = QString::fromLatin1(route);
    // Picks the builder by the route's text. A route that is neither security nor deletion gets
    // the account page. The reference is bound to the entry in the table, so the function is not
    // copied.
    const std::function<QWidget*(AuthService*)>& build = name == QLatin1String(settingsRoutes::security) ? hooks.security
                                                         : name == QLatin1String(settingsRoutes::deleteAccount)
                                                             ? hooks.deleteAccount
                                                             : hooks.account;
    AuthService* auth = AppScope::of(this).auth();
    QWidget* page = build ? build(auth) : nullptr;
    // Covers a missing builder and one that returned null, so a tap opens some page in either
    // case.
    if (!page) {
        // Until the account screens exist: a page naming what would open.
        auto* holder = new QWidget;
        auto* holderLayout = kit::column(holder, {});
        PlaceholderPageOptions options;
        options.title = [name](const AppLocalizations& l10n) {
            return name == QLatin1String(settingsRoutes::security)        ? l10n.appPasswordSecurity()
                   : name == QLatin1String(settingsRoutes::deleteAccount) ? l10n.appDeleteAccount()
                                                                          : l10n.desktopSettingsAccount();
        };
        // The holder cannot be captured as a plain pointer, since the callback is stored in the
        // options and may be called when the page is already on its way out.
        QPointer<QWidget> guard(holder);
        options.onBack = [guard] {
            if (guard) {
                popPageIfCurrent(guard);
            }
        };
        holderLayout->addWidget(new PlaceholderPage(std::move(options), holder));
        page = holder;
    }
    // The screen gives the page away here. The route name is passed on as the page's name, also
    // for the placeholder.
    pushSettingsPage(this, name, page);
}

void SettingsScreen::addSignatures(QVBoxLayout* body)
{
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<SettingsScreen> self(this);
    auto* group = new SettingsGroup;
    auto* row = new SettingsRow({KitIcon::pen, l10n.modelToolSignatureVaultTitle(), {}, {}, std::nullopt, nullptr, {}, [self] {
                                     if (self) {
                                         // The vault is opened like any other tool, through the
                                         // launcher, and not as a settings page. The task is not
                                         // awaited, as the row has nothing to do when the tool
                                         // closes.
                                         unawaited(openTool(self.data(), ToolId::signatureVault),
                                                   QStringLiteral("SettingsScreen.signatures"));
                                     }
                                 }});
    row->setObjectName(QStringLiteral("settings-row-signatures"));
    group->add(row);
    body->addWidget(group);
}

void SettingsScreen::addCloud(QVBoxLayout* body)
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    // Null while no cloud is connected. The row then has the plain cloud and a general subtitle;
    // with a connection it has the ticked cloud and the provider's name.
    CloudProvider* connected = services.cloud()->provider();
    QPointer<SettingsScreen> self(this);
    auto* group = new SettingsGroup;
    auto* row = new SettingsRow({connected ? SettingsGlyph(DesktopIcon::cloudCheck) : SettingsGlyph(KitIcon::cloud),
                                 l10n.cloudBackupTitle(), connected ? connected->name() : l10n.cloudBackupRowSubtitle(),
                                 {}, std::nullopt, nullptr, {}, [self] {
                                     if (self) {
                                         const LibraryNavigation& hooks = LibraryNavigation::of(self);
                                         // The opening is supplied from outside and may be absent;
                                         // the tap then does nothing.
                                         if (hooks.openCloudBackup) {
                                             hooks.openCloudBackup(self);
                                         }
                                     }
                                 }});
    row->setObjectName(QStringLiteral("settings-row-cloud"));
    group->add(row);
    body->addWidget(group);
}

// Makes a new row on each call, because both the privacy and the about section show it and a
// widget has one parent. The shared object name stays unambiguous, as one section is built at a
// time.
QWidget* SettingsScreen::privacyRow()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<SettingsScreen> self(this);
    auto* row = new SettingsRow({DesktopIcon::shield, l10n.acctPrivacyPolicy(), {}, {}, std::nullopt, nullptr, {}, [self] {
                                     if (self) {
                                         self->openPrivacy();
                                     }
                                 }});
    row->setObjectName(QStringLiteral("settings-row-privacy-policy"));
    return row;
}

void SettingsScreen::addPrivacy(QVBoxLayout* body)
{
    auto* group = new SettingsGroup;
    group->add(privacyRow());
    group->add(usageRow());
    body->addWidget(group);
}

QWidget* SettingsScreen::usageRow()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<SettingsScreen> self(this);
    auto* toggle = new SettingsSwitch(_usageShown);
    toggle->setObjectName(QStringLiteral("settings-usage-switch"));
    toggle->setAccessibleName(l10n.appShareUsage());
    connect(toggle, &QAbstractButton::clicked, this,
            [self](bool on) { unawaited(toggleUsage(self, on), QStringLiteral("SettingsScreen.usage")); });
    // Unlike the marketing row, the callback reads _usageShown at the tap and not when the row is
    // built, so two quick taps on the row ask for opposite values even before the rebuild.
    auto* row = new SettingsRow({DesktopIcon::insights, l10n.appShareUsage(), l10n.appShareUsageInfo(), {}, std::nullopt,
                                 toggle, {}, [self] {
                                     if (self) {
                                         unawaited(toggleUsage(self, !self->_usageShown), QStringLiteral("SettingsScreen.usage"));
                                     }
                                 }});
    row->setObjectName(QStringLiteral("settings-row-usage"));
    return row;
}

// Reads the stored setting once, after start(). When reading fails nothing is changed and
// _usageRead stays false, so the switch keeps the value it was built with.
QCoro::Task<void> SettingsScreen::readUsage(QPointer<SettingsScreen> self)
{
    if (!self) {
        co_return;
    }
    UsageEvents* events = AppScope::of(self).events();
    bool enabled = false;
    try {
        enabled = co_await events->usageCountsEnabled();
    } catch (...) {
        co_return;
    }
    // The user can flip the switch before the answer comes. toggleUsage() has then set _usageRead,
    // and the older answer is dropped. Say the stored value is on and the user turns it off during
    // the reading: without the test the late "on" would turn the switch back.
    if (self && !self->_usageRead) {
        self->_usageRead = true;
        self->_usageShown = enabled;
        self->onServiceChange(Section::privacy);
    }
}

QCoro::Task<void> SettingsScreen::toggleUsage(QPointer<SettingsScreen> self, bool value)
{
    if (!self) {
        co_return;
    }
    // Set first, so that a reading still under way cannot overwrite the choice made here.
    self->_usageRead = true;
    self->_usageShown = value;
    self->onServiceChange(Section::privacy);
    // Taken before the first wait, because the screen may be closed during it and the second call
    // still needs the services. The two calls run in this order, and when storing the setting
    // throws, the telemetry is not applied.
    AppServices* services = &AppScope::of(self);
    try {
        co_await services->events()->setEnabled(value);
        co_await services->applyTelemetry();
    } catch (...) {
        // Not shown: the switch keeps the value asked for.
    }
}

void SettingsScreen::addLanguage(QVBoxLayout* body)
{
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = *catalogueOf(this);
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    LocaleController* locales = services.locale();
    const std::optional<Locale>& chosen = locales->locale();
    const QString chosenTag = chosen ? localeTag(*chosen) : QString();
    auto* group = new SettingsGroup;
    // Makes one choice of the list and is used for the system default and for the languages alike.
    // An empty tag stands for the system default, with "system" in its object name. The lambda
    // borrows the locals of this method and is called only within it; the click handler inside
    // keeps its own copies of what it needs.
    auto option = [&](const QString& name, const QString& tag, bool selected) {
        auto* item = new QPushButton;
        item->setObjectName(QStringLiteral("settings-language-") + (tag.isEmpty() ? QStringLiteral("system") : tag));
        item->setCheckable(true);
        item->setChecked(selected);
        item->setAccessibleName(name);
        item->setFixedHeight(44);
        item->setCursor(Qt::PointingHandCursor);
        item->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; padding: 0 16px; }"
                                           "QPushButton:hover { background: %1; }")
                                .arg(desk.hover.name(QColor::HexArgb)));
        auto* line = kit::row(item, {16, 0, 16, 0});
        // A push button's own size ignores its layout: the layout makes the
        // option as wide as its name, and the list as wide as its widest name.
        line->setSizeConstraint(QLayout::SetMinimumSize);
        line->addWidget(settingsLabel(name, 14, selected, desk.text, item));
        line->addStretch(1);
        // Room for the check mark on every option: choosing one does not widen the list.
        line->addSpacing(8);
        if (selected) {
            line->addWidget(new SettingsIconView(KitIcon::checkCircle, 18, desk.accent, false, item));
        } else {
            line->addSpacing(18);
        }
        connect(item, &QPushButton::clicked, this, [locales, tag] {
            // No locale is stored for the system default, so the language goes on following the
            // system. The check mark is not moved here; the changed signal of the controller
            // rebuilds the list.
            unawaited(locales->setLocale(tag.isEmpty() ? std::nullopt : localeFromTag(tag)),
                      QStringLiteral("LocaleController.setLocale"));
        });
        group->add(item);
    };
    option(l10n.systemDefault(), QString(), !chosen);
    for (const LanguageName& language : languageNames()) {
        // The test of chosen comes first, since chosenTag is empty when nothing was chosen and the
        // default option is then the one marked. The tags must be equal as a whole: a chosen "pt"
        // does not mark an entry "pt-BR".
        option(language.name, language.tag, chosen && chosenTag == language.tag);
    }
    body->addWidget(group);
}

void SettingsScreen::addAbout(QVBoxLayout* body)
{
    const AppLocalizations& l10n = *catalogueOf(this);
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPointer<SettingsScreen> self(this);
    auto* group = new SettingsGroup;
    auto* about = new SettingsRow({KitIcon::info, l10n.appAboutOrvel(), {}, QString::fromLatin1(version), std::nullopt,
                                   nullptr, {}, [self] {
                                       if (self) {
                                           // The licences page is made at the tap and not with the
                                           // section, so the registry is gone through only when
                                           // someone wants to read it, and again on each opening.
                                           pushSettingsPage(self, QString::fromLatin1(settingsRoutes::licences), licencesPage());
                                       }
                                   }});
    about->setObjectName(QStringLiteral("settings-row-about"));
    group->add(about);
    group->add(privacyRow());
    body->addWidget(group);
    auto* note = settingsLabel(l10n.desktopAdFree(), 12, false, desk.muted);
    note->setObjectName(QStringLiteral("settings-ad-free"));
    note->setWordWrap(true);
    body->addWidget(note);
}

void SettingsScreen::openPrivacy()
{
    LegalService* legal = AppScope::of(this).legal();
    auto* launcher = AppScope::of(this).plugins()
                         ? AppScope::of(this).plugins()->pluginAs<UrlLauncherPlugin>(
                               QString::fromLatin1(UrlLauncherPlugin::channel))
                         : nullptr;
    const QString address = legal->privacyUrl();
    // The conditions are tested from left to right: the address must be accepted by the legal
    // service before a launcher is tried, so a refused address does not reach it. A refusal, a
    // missing launcher and a failed opening all end in the same message.
    const bool opened = legal->isOrvelUrl(address) && launcher && launcher->openUrl(QUrl(address));
    if (!opened) {
        showSnack(this, catalogueOf(this)->appPrivacyOpenFailed());
    }
}

void SettingsScreen::shareApp()
{
    // This desktop has no share sheet: the message goes into an e-mail draft.
    const QString message = catalogueOf(this)->appShareMessage(QStringLiteral(ORVEL_STORE_URL));
    PluginRegistry* plugins = AppScope::of(this).plugins();
    auto* launcher = plugins ? plugins->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel)) : nullptr;
    QUrl draft(QStringLiteral("mailto:"));
    QUrlQuery query;
    // The query class escapes characters that would end the value, such as an ampersand, so the
    // whole message arrives as the body. No recipient is set; the user picks one in the draft.
    query.addQueryItem(QStringLiteral("body"), message);
    draft.setQuery(query);
    // The user sees one message for both failures, and the log tells them apart.
    if (!launcher || !launcher->openUrl(draft)) {
        qDebug().noquote() << "Orvel share failed:" << (launcher ? "the draft did not open" : "no URL launcher");
        showSnack(this, catalogueOf(this)->appShareFailed());
    }
}

// Takes the first character of at most two words, in capitals: "  one two three " is trimmed,
// split into three words and gives "OT", and "one" gives "O". A blank name gives an empty string,
// which the account card takes as the sign to draw its icon.
QString SettingsScreen::initials(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QString();
    }
    const QStringList words = trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // A character as the reader sees it can take several UTF-16 units, such as a letter with a
        // combining accent or a symbol outside the basic plane. Cutting after one unit could split
        // it, so the first grapheme boundary is used, and the whole word if none is found.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, words[i]);
        const qsizetype end = graphemes.toNextBoundary();
        result += kit::upperCased(nullptr, words[i].left(end > 0 ? end : words[i].size()));
    }
    return result;
}

// Hands out two ways to make the screen, one for the workspace's settings destination and one for
// JobEvents. The tool category is ignored, as settings do not depend on it. Each call makes a new
// screen without a parent, which the receiver has to place and own.
void registerSettingsScreen()
{
    setDestinationScreen(WorkspaceDestination::settings,
                         [](std::optional<ToolCategory>) -> QWidget* { return new SettingsScreen; });
    // The cast fixes the return type of the lambda as QWidget*, like the spelled-out return type
    // above.
    JobEvents::settingsScreen() = [] { return static_cast<QWidget*>(new SettingsScreen); };
}

} // namespace orvel
