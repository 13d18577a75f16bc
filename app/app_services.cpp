/*
 * Builds the service graph in one constructor, handing services raw pointers to those built before
 * them, so the order of the statements is the order of dependencies. initialize() then runs the
 * loads of persisted state side by side, each caught and reported so that one failure does not
 * stop the rest. startBackgroundServices() and applyTelemetry() start further work that they do
 * not wait for. Coroutines that use the object again after a suspension watch it through a
 * QPointer, because it may be destroyed while they wait.
 */
#include "scope/app_services.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/error_log_text.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "core/theme_controller.h"
#include "services/account/auth_service.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_token_store.h"
#include "services/cloud/dropbox_provider.h"
#include "services/cloud/google_drive_provider.h"
#include "services/cloud/loopback_authenticate.h"
#include "services/cloud/one_drive_provider.h"
#include "services/create/create_draft_store.h"
#include "services/image/image_service.h"
#include "services/jobs/job_manager.h"
#include "services/jobs/job_telemetry.h"
#include "services/library/documents_service.h"
#include "services/library/library_service.h"
#include "services/library/shared_documents_service.h"
#include "services/library/zip_service.h"
#include "services/markup/markup_sidecar.h"
#include "services/ocr/ocr_service.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/text_pdf_service.h"
#include "services/platform/connectivity_service.h"
#include "services/platform/crash_reporter.h"
#include "services/platform/firebase_service.h"
#include "services/platform/incoming_share_service.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/legal_service.h"
#include "services/platform/permission_service.h"
#include "services/platform/picker_service.h"
#include "services/platform/print_service.h"
#include "services/platform/share_service.h"
#include "services/platform/tool_usage_service.h"
#include "services/platform/usage_events.h"
#include "services/plugins/connectivity_plugin.h"
#include "services/portrait/portrait_service.h"
#include "services/scan/scan_export_service.h"
#include "services/scan/scanner_service.h"
#include "services/signatures/sign_template_service.h"
#include "services/signatures/signature_vault_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"
#include "services/templates/template_service.h"
#include "services/templates/template_store.h"

#include "sheaf/ops/converter_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace orvel {

AppServices::AppServices(AppServicesOptions options) : _options(std::move(options))
{
    // Comes first because prefs is passed to many of the services below, starting with the theme.
    // They keep no ownership of it; the registry does.
    _preferences = std::make_unique<PreferenceStore>(_options.preferencesFolder);
    PreferenceStore* prefs = _preferences.get();

    _theme = std::make_unique<ThemeController>(prefs);                                         // 1
    _locale = std::make_unique<LocaleController>(prefs);                                       // 2
    _permissions = std::make_unique<PermissionService>(_options.plugins);  // 3
    _jobs = std::make_unique<JobManager>(prefs);                                               // 4
    // The saved history is read only later, by load() in storageChain, so the hold is set here,
    // before any other service is given the manager.
    _jobs->holdHistoryUntilLoaded();
    _toolUsage = std::make_unique<ToolUsageService>(prefs);                                    // 5
    _templateStore = std::make_unique<TemplateStore>(prefs);                                   // 6
    // Folders given in the options win; otherwise the platform's are used. Tests can so point the
    // whole graph at a folder of their own, since the later services reach files through this one
    // object.
    _storage = std::make_unique<StorageService>(_options.folders ? *_options.folders : StorageFolders::platform(),
                                                prefs);                                        // 7
    // The preferences say whether a session can be in the keyring at all.
    _auth = std::make_unique<AuthService>(_options.backendUrl ? *_options.backendUrl : AuthService::buildBackendUrl(),
                                          SecureSessionStore(SecureStore(), prefs)); // 9
    // Read back from the auth service, so connectivity, crash reports and usage events all use the
    // address that auth settled on. This is why number 9 is built ahead of number 8.
    _backendUrl = _auth->baseUrl();
    _connectivity = std::make_unique<ConnectivityService>(_options.plugins, _backendUrl);     // 8
    // Camera photos are the user's face: they go into the private temporary folder.
    _picker = std::make_unique<PickerService>(
        _options.plugins, QDir(_storage->systemTempFolder()).filePath(QStringLiteral("camera"))); // 10
    _legal = std::make_unique<LegalService>(prefs, _options.legalDomain ? *_options.legalDomain
                                                                        : LegalService::buildDomain()); // 11
    StorageService* storage = _storage.get();
    _images = std::make_unique<ImageService>(storage);                                         // 12
    _pdf = std::make_unique<PdfService>(storage, _images.get());                               // 13
    _officePreview = OfficePreviewService::forStorage(_pdf.get(), storage);                    // 14
    _library = std::make_unique<LibraryService>(storage, prefs);                               // 15
    // These hooks are plain functions without captured state, so unlike onRelocated below they
    // need no clearing in the destructor.
    _library->sidecars.relocate = &MarkupSidecar::relocateNow;
    _library->sidecars.remove = &MarkupSidecar::removeNow;
    _shared = std::make_unique<SharedDocumentsService>(storage, prefs);                        // 16
    _share = std::make_unique<ShareService>(_shared.get(), prefs, _options.plugins);           // 17
    _printer = std::make_unique<PrintService>(_pdf.get(), _officePreview.get(), storage,
                                              _options.plugins);                               // 18
    _signatures = std::make_unique<SignatureVaultService>(storage, prefs);                     // 19
    _scanner = std::make_unique<ScannerService>(storage, _picker.get(), _pdf.get());           // 20
    _scanExport = std::make_unique<ScanExportService>(storage, prefs);                         // 21
    _zipper = std::make_unique<ZipService>(storage);                                           // 22
    _textPdf = std::make_unique<TextPdfService>(storage);                                      // 23
    _templates = std::make_unique<TemplateService>(storage);                                   // 24
    _createDrafts = std::make_unique<CreateDraftStore>(storage);                               // 25
    _ocr = std::make_unique<OcrService>(_pdf.get(), storage, _images.get());                   // 26
    _portrait = std::make_unique<PortraitService>(_images.get());                              // 27
    _incoming = std::make_unique<IncomingShareService>(storage, _options.plugins);             // 28
    // The second argument is a folder beside the preference file: with preferences at
    // /data/app/prefs it comes to /data/app/opened.
    _incomingView = std::make_unique<IncomingViewService>(
        QStringLiteral("orvel/viewer"), QFileInfo(prefs->filePath()).absolutePath() + QStringLiteral("/opened")); // 29
    _documents = std::make_unique<DocumentsService>(storage, _library.get(), _shared.get(),
                                                    _incomingView.get(), prefs, _options.plugins); // 30
    DocumentsService* documents = _documents.get();
    // The documents service takes the incoming view service in its constructor, so the way back
    // can only be a callback, set once both exist.
    _incomingView->onOpened = [documents](const QString& file, const QString& source) {       // 31
        documents->noteOpened(file, source);
    };
    _firebase = std::make_unique<FirebaseService>();                                           // 32
    LegalService* legal = _legal.get();
    // Consent is passed as a function, not as a value: each call asks telemetryAllowed again, so
    // the answer is not frozen at construction, before the preferences and legal state have been
    // consulted.
    _crashReporter = std::make_unique<CrashReporter>(
        _backendUrl,
        [firebaseService = _firebase.get()](const QString& type, const QString& error, const QString& stack, bool fatal) {
            return firebaseService->recordError(type, error, stack, fatal);
        },
        [prefs, legal] { return telemetryAllowed(prefs, legal); });                            // 33
    _jobTelemetry = std::make_unique<JobTelemetry>(_firebase.get(), _crashReporter.get());     // 34
    // The job manager was built long before the telemetry object, which needs Firebase and the
    // crash reporter, so the pointer is handed over afterwards. The destructor takes it back.
    _jobs->setTelemetry(_jobTelemetry.get());
    _jobs->setStorage(storage);
    // Asks for the library root at each call instead of storing it now, because the storage is not
    // initialized until storageChain runs.
    _jobs->bridge().spaceFolder = [storage] { return storage->libraryRoot(); };
    AuthService* auth = _auth.get();
    // The user id is read when needed. A value taken here would miss the session that initialize()
    // restores later, and any sign-in or sign-out after that.
    _shared->currentUser = [auth]() { return auth->userId(); };                                // 35
    _signatures->currentUser = [auth]() { return auth->userId(); };
    _meta = std::make_unique<MetaEventsService>();                                             // 36
    FirebaseService* firebase = _firebase.get();
    _events = std::make_unique<UsageEvents>(
        _backendUrl, [firebase](const QString& name) { firebase->logEvent(name); }, prefs, _legal.get()); // 37
    _signRequests = std::make_unique<SignRequestService>(auth, storage, _shared.get(), prefs);   // 38
    _signTemplates = std::make_unique<SignTemplateService>(storage);                           // 39
    _inbox = std::make_unique<InboxService>(auth, storage, _shared.get());                     // 40
    _notifications = std::make_unique<NotificationsService>(auth, _inbox.get());               // 41
    _tokenStore = std::make_unique<CloudTokenStore>();                                         // 42
    const BrowserLaunch browser = browserLaunchThrough(_options.plugins);
    // _providers owns the three built-in stores, while _providerList, filled below, holds plain
    // pointers to the ones on offer. The list must therefore not outlive the vector.
    _providers.push_back(std::make_unique<GoogleDriveProvider>(_tokenStore.get(), GoogleDriveProvider::buildSettings(),
                                                               browser));
    _providers.push_back(
        std::make_unique<OneDriveProvider>(_tokenStore.get(), OneDriveProvider::buildSettings(), browser));
    _providers.push_back(
        std::make_unique<DropboxProvider>(_tokenStore.get(), DropboxProvider::buildSettings(), browser));
    // A store whose client registration the build lacks is not offered.
    for (const auto& provider : _providers) {
        if (provider->offered()) {
            _providerList.append(provider.get());
        }
    }
    // The override replaces the list as a whole and adds nothing to it. The built-in stores stay
    // alive in _providers but are no longer listed.
    if (_options.cloudProviders) {
        _providerList = _options.cloudProviders(_tokenStore.get());
    }
    // The provider list has to be final before this point, because it is handed over with the
    // other parts and the service is built from them.
    CloudBackupService::Parts cloudParts;                                                      // 43
    cloudParts.storage = storage;
    cloudParts.library = _library.get();
    cloudParts.shared = _shared.get();
    cloudParts.jobs = _jobs.get();
    cloudParts.providers = _providerList;
    cloudParts.signatures = _signatures.get();
    cloudParts.preferences = prefs;
    PluginRegistry* plugins = _options.plugins;
    // Looks the plugin up on each call, so one registered after construction is still found. A
    // null registry and a registry without the plugin take the same path and answer with ethernet.
    cloudParts.connectionKinds = [plugins]() -> std::optional<QStringList> {
        auto* plugin = plugins ? plugins->pluginAs<ConnectivityPlugin>(QString::fromLatin1(ConnectivityPlugin::channel))
                               : nullptr;
        if (!plugin) {
            // Nobody answers the channel: nothing says the network is metered.
            return QStringList{QStringLiteral("ethernet")};
        }
        return plugin->connectionKinds();
    };
    _cloud = std::make_unique<CloudBackupService>(std::move(cloudParts));
    JobManager* jobs = _jobs.get();
    CloudBackupService* cloud = _cloud.get();
    // The connectivity service hears every platform change; the queue asks
    // the kinds again when one holds it for Wi-Fi.
    QObject::connect(_connectivity.get(), &ConnectivityService::changed, _cloud.get(),
                     [cloud] { cloud->connectionChanged(); });
    QObject::connect(_connectivity.get(), &ConnectivityService::connectionsChanged, _cloud.get(),
                     [cloud] { cloud->connectionChanged(); });
    // Set last, since it needs both receivers. The same map of moves goes to the jobs first and
    // then to the cloud service, so both follow a file the library has relocated.
    _library->onRelocated = [jobs, cloud](const QMap<QString, QString>& moves) {               // 44
        jobs->relocateOutputs(moves);
        cloud->relocate(moves);
    };
}

AppServices::~AppServices()
{
    // Only tests get here; the application's registry lives until the process ends.
    if (_jobs) {
        // Members are destroyed only after this body, so the links between them are cut first.
        // Otherwise, depending on the order of destruction, the job manager could call a deleted
        // telemetry object, or the library a deleted job manager or cloud service.
        _jobs->setTelemetry(nullptr);
    }
    if (_library) {
        _library->onRelocated = nullptr;
    }
}

// Type and text are both taken from the exception itself. guarded() passes the name of its load as
// stack, so the report says which step failed, for example "JobManager.load".
void AppServices::reportError(std::exception_ptr error, const QString& stack, bool fatal)
{
    _crashReporter->report(errorTypeName(error), errorLogText(error), stack, fatal);
}

// A failed load ends here: it is reported and not rethrown, so the awaiting caller goes on as
// after a success. The task and the name are taken by value because the coroutine must own them
// while it is suspended.
QCoro::Task<void> AppServices::guarded(QCoro::Task<void> load, bool timeout, QString what)
{
    const QPointer<AppServices> self(this);
    try {
        if (timeout) {
            // The time-out is this load's one report; a failure after it is only logged.
            co_await withTimeout(std::move(load), _options.loadLimit, what, LateFailure::logged);
        } else {
            co_await std::move(load);
        }
    } catch (...) {
        // Once the registry is gone there is no crash reporter to call, so the failure is dropped.
        if (self) {
            reportError(std::current_exception(), what);
        }
    }
}

QCoro::Task<void> AppServices::storageChain(AppServices* self)
{
    // Strictly one after another; each step runs even when the one before
    // failed, and none once the registry is gone.
    const QPointer<AppServices> alive(self);
    // Storage is the one load without a time limit: the chain waits for it however long it takes,
    // as the steps after it count on it having finished. Those steps are waited for no longer than
    // loadLimit each.
    co_await self->guarded(self->_storage->initialize(), false, QStringLiteral("StorageService.initialize"));
    if (!alive) {
        co_return;
    }
    co_await self->guarded(self->_jobs->load(), true, QStringLiteral("JobManager.load"));
    if (!alive) {
        co_return;
    }
    // A job load that timed out counts as done here, so the restore can begin while that load is
    // still running.
    co_await self->guarded(CloudBackupService::restore(self->_cloud.get()), true, QStringLiteral("CloudBackupService.restore"));
}

QCoro::Task<void> AppServices::initialize()
{
    // Tasks start when made, so the seven chains run side by side; awaiting
    // them in turn waits for all.
    auto storage = storageChain(this);
    // A member function is called to make each task, so its load has already begun when the next
    // statement runs. guarded() keeps its failures to itself, which is why the awaits below need
    // no try block.
    auto theme = guarded(_theme->load(), true, QStringLiteral("ThemeController.load"));
    auto locale = guarded(_locale->load(), true, QStringLiteral("LocaleController.load"));
    auto auth = guarded(_auth->restore(), true, QStringLiteral("AuthService.restore"));
    auto firebase = guarded(_firebase->initialize(), true, QStringLiteral("FirebaseService.initialize"));
    auto meta = guarded(_meta->initialize(_preferences.get(), _legal.get()), true,
                        QStringLiteral("MetaEventsService.initialize"));
    auto toolUsage = guarded(_toolUsage->load(), true, QStringLiteral("ToolUsageService.load"));
    // The chains overlap, so their waits do not add up. With a loadLimit of 5 seconds the six
    // single loads are over after about 5, while this chain can take the storage time plus 10, for
    // its two limited steps.
    co_await std::move(storage);
    co_await std::move(theme);
    co_await std::move(locale);
    co_await std::move(auth);
    co_await std::move(firebase);
    co_await std::move(meta);
    co_await std::move(toolUsage);
}

// Follows the preference file, so a registry that keeps its preferences elsewhere also has its own
// crash file.
QString AppServices::crashFile() const
{
    return QFileInfo(_preferences->filePath()).absolutePath() + QStringLiteral("/crash_report");
}

QCoro::Task<void> AppServices::sendPendingCrash()
{
    auto sending = _crashReporter->sendPendingCrash(crashFile());
    co_await sending;
}

// The prefix separates a language the user picked from one merely taken over from the device: with
// no choice on a German system the value is "device:de_DE", while a choice gives its bare tag.
QString AppServices::localeReportValue(const std::optional<Locale>& chosen, const QLocale& device)
{
    if (chosen) {
        return localeTag(*chosen);
    }
    return QStringLiteral("device:") + device.name();
}

void AppServices::reportLocale()
{
    _firebase->setAppLocale(localeReportValue(_locale->locale(), QLocale::system()));
}

void AppServices::startBackgroundServices()
{
    // Makes the call harmless to repeat. Without the flag, a second one would connect reportLocale
    // twice and start the sweeps and the messaging again.
    if (_backgroundStarted) {
        return;
    }
    _backgroundStarted = true;
    // Sends the current value once by hand, because the connection made next only covers changes
    // from now on.
    reportLocale();
    connect(_locale.get(), &LocaleController::changed, this, &AppServices::reportLocale);
    _connectivity->initialize();
    // Folders a crashed or killed conversion left behind, office profiles and all.
    unawaited(sheaf::removeStaleConverterFolders(), QStringLiteral("removeStaleConverterFolders"));
    // Copies of files handed in by earlier runs: their way back died with them.
    unawaited(_incomingView->sweepEarlierCopies(), QStringLiteral("IncomingViewService.sweepEarlierCopies"));
    unawaited(_firebase->startMessaging(), QStringLiteral("FirebaseService.startMessaging"));
    unawaited(_notifications->refresh(), QStringLiteral("NotificationsService.refresh"));
}

QCoro::Task<void> AppServices::applyTelemetry()
{
    const QPointer<AppServices> self(this);
    const bool allowed = co_await telemetryAllowed(_preferences.get(), _legal.get());
    if (!self) {
        co_return;
    }
    // Runs for a refusal too, so that collection is switched off as well as on. Both tasks start
    // here and overlap; the awaits only collect them.
    auto firebase = _firebase->setCollection(allowed);
    auto meta = _meta->setCollection(allowed);
    co_await std::move(firebase);
    co_await std::move(meta);
    // The install event and the crash report wait until both switches are set, and are not started
    // at all without consent. The registry is checked again because the awaits above may have
    // outlived it.
    if (self && allowed) {
        unawaited(_events->logInstallIfPending(), QStringLiteral("UsageEvents.logInstallIfPending"));
        unawaited(sendPendingCrash(), QStringLiteral("CrashReporter.sendPendingCrash"));
    }
}

} // namespace orvel
