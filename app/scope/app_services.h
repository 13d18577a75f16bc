#pragma once
// The registry of every long-lived service. The entry point builds exactly
// one, loads its state with initialize, hands it to the root view through
// AppScope and starts its background services after the first frame. Each
// service gets what it needs when it is built, or through the hooks set right
// after; nothing else connects them. The constructor does no input or output
// and starts no timer. Main thread only; services live as long as the
// registry, which in the application is the whole process; tests delete it
// with work under way, which then ends without touching it. Screens reach it
// through AppScope; the composition root builds and wires it
// (app/app_services.cpp).
#include "services/library/storage_service.h"

#include <QCoroTask>
#include <QLocale>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace orvel {

class AuthService;
class CloudBackupService;
class CloudProvider;
class CloudTokenStore;
class OAuth2CloudProvider;
class ConnectivityService;
class CrashReporter;
class CreateDraftStore;
class DocumentsService;
class FirebaseService;
class ImageService;
class InboxService;
class IncomingShareService;
class IncomingViewService;
class JobManager;
class JobTelemetry;
class LegalService;
class LibraryService;
class Locale;
class LocaleController;
class MetaEventsService;
class NotificationsService;
class OcrService;
class OfficePreviewService;
class PdfService;
class PluginRegistry;
class PermissionService;
class PickerService;
class PortraitService;
class PreferenceStore;
class PrintService;
class ScanExportService;
class ScannerService;
class ShareService;
class SharedDocumentsService;
class SignRequestService;
class SignTemplateService;
class SignatureVaultService;
class TemplateService;
class TemplateStore;
class TextPdfService;
class ThemeController;
class ToolUsageService;
class UsageEvents;
class ZipService;

// Where the registry keeps things; the defaults are the platform's. Tests put
// everything in temporary folders.
struct AppServicesOptions {
    QString preferencesFolder;
    std::optional<StorageFolders> folders;
    std::optional<QString> backendUrl;
    // The maker's web domain of the legal terms; the build's when none.
    std::optional<QString> legalDomain;
    std::chrono::milliseconds loadLimit{8000};
    // The host's native plugins; none in tests (every channel then answers
    // "nothing picked" / "no permission").
    PluginRegistry* plugins = nullptr;
    // The cloud stores to offer instead of the build's (tests point them at
    // local servers); they are owned by the caller and outlive the registry.
    std::function<QList<CloudProvider*>(CloudTokenStore* tokens)> cloudProviders;
};

class AppServices : public QObject {
    Q_OBJECT
public:
    explicit AppServices(AppServicesOptions options = {});
    ~AppServices() override;

    // In the registry's declared order.
    StorageService* storage() const { return _storage.get(); }
    ConnectivityService* connectivity() const { return _connectivity.get(); }
    ThemeController* theme() const { return _theme.get(); }
    LocaleController* locale() const { return _locale.get(); }
    PermissionService* permissions() const { return _permissions.get(); }
    JobManager* jobs() const { return _jobs.get(); }
    ToolUsageService* toolUsage() const { return _toolUsage.get(); }
    PickerService* picker() const { return _picker.get(); }
    ImageService* images() const { return _images.get(); }
    PortraitService* portrait() const { return _portrait.get(); }
    PdfService* pdf() const { return _pdf.get(); }
    TextPdfService* textPdf() const { return _textPdf.get(); }
    OfficePreviewService* officePreview() const { return _officePreview.get(); }
    LibraryService* library() const { return _library.get(); }
    ScannerService* scanner() const { return _scanner.get(); }
    ScanExportService* scanExport() const { return _scanExport.get(); }
    OcrService* ocr() const { return _ocr.get(); }
    SharedDocumentsService* shared() const { return _shared.get(); }
    ShareService* share() const { return _share.get(); }
    PrintService* printer() const { return _printer.get(); }
    SignatureVaultService* signatures() const { return _signatures.get(); }
    SignTemplateService* signTemplates() const { return _signTemplates.get(); }
    ZipService* zipper() const { return _zipper.get(); }
    IncomingShareService* incoming() const { return _incoming.get(); }
    IncomingViewService* incomingView() const { return _incomingView.get(); }
    DocumentsService* documents() const { return _documents.get(); }
    CloudBackupService* cloud() const { return _cloud.get(); }
    UsageEvents* events() const { return _events.get(); }
    SignRequestService* signRequests() const { return _signRequests.get(); }
    InboxService* inbox() const { return _inbox.get(); }
    NotificationsService* notifications() const { return _notifications.get(); }
    FirebaseService* firebase() const { return _firebase.get(); }
    MetaEventsService* meta() const { return _meta.get(); }
    CrashReporter* crashReporter() const { return _crashReporter.get(); }
    AuthService* auth() const { return _auth.get(); }
    LegalService* legal() const { return _legal.get(); }
    // The host's native plugins; none in tests.
    PluginRegistry* plugins() const { return _options.plugins; }
    TemplateService* templates() const { return _templates.get(); }
    TemplateStore* templateStore() const { return _templateStore.get(); }
    CreateDraftStore* createDrafts() const { return _createDrafts.get(); }

    // The one preference store the services share.
    PreferenceStore* preferences() const { return _preferences.get(); }
    const QString& backendUrl() const { return _backendUrl; }
    const QList<CloudProvider*>& cloudProviders() const { return _providerList; }

    // Storage set-up (no time limit), then the job history and the cloud
    // restore, beside the theme, language, account, analytics, events switch
    // and tool usage loads, each of those within the load limit. A failure
    // or time-out is reported to the crash reporter and swallowed; a load
    // that timed out runs on and still takes effect. Never fails.
    QCoro::Task<void> initialize();

    // Reports the language in use (and again on every change), starts
    // connectivity watching, push messaging and the first notifications
    // refresh. Returns at once; a second call does nothing.
    void startBackgroundServices();
    bool backgroundServicesStarted() const { return _backgroundStarted; }

    // Applies the user's telemetry consent to both collectors; logs a pending
    // installation when telemetry is allowed.
    QCoro::Task<void> applyTelemetry();

    // Where a crash of the process leaves its report for the next start.
    QString crashFile() const;
    // Sends the report a crashed run left, once telemetry is allowed. Never fails.
    QCoro::Task<void> sendPendingCrash();

    // Reports error, with its stack when known, to the crash reporter as not fatal.
    void reportError(std::exception_ptr error, const QString& stack = {}, bool fatal = false);

    // What _reportLocale reports: the chosen locale's tag, else "device:"
    // and the device's primary locale ("device:de_DE").
    static QString localeReportValue(const std::optional<Locale>& chosen, const QLocale& device);

    // Awaits load, within the load limit when timeout is set; a failure or a
    // time-out goes to the crash reporter and is swallowed. A load that timed
    // out is not cancelled. Never fails.
    QCoro::Task<void> guarded(QCoro::Task<void> load, bool timeout, QString what);

private:
    static QCoro::Task<void> storageChain(AppServices* self);
    void reportLocale();

    AppServicesOptions _options;
    std::unique_ptr<PreferenceStore> _preferences;
    QString _backendUrl;

    // Declared order of the registry.
    std::unique_ptr<StorageService> _storage;
    std::unique_ptr<ConnectivityService> _connectivity;
    std::unique_ptr<ThemeController> _theme;
    std::unique_ptr<LocaleController> _locale;
    std::unique_ptr<PermissionService> _permissions;
    std::unique_ptr<JobManager> _jobs;
    std::unique_ptr<ToolUsageService> _toolUsage;
    std::unique_ptr<PickerService> _picker;
    std::unique_ptr<LegalService> _legal;
    std::unique_ptr<ImageService> _images;
    std::unique_ptr<PdfService> _pdf;
    std::unique_ptr<OfficePreviewService> _officePreview;
    std::unique_ptr<LibraryService> _library;
    std::unique_ptr<SharedDocumentsService> _shared;
    std::unique_ptr<ShareService> _share;
    std::unique_ptr<PrintService> _printer;
    std::unique_ptr<SignatureVaultService> _signatures;
    std::unique_ptr<ScannerService> _scanner;
    std::unique_ptr<ZipService> _zipper;
    std::unique_ptr<TextPdfService> _textPdf;
    std::unique_ptr<ScanExportService> _scanExport;
    std::unique_ptr<TemplateService> _templates;
    std::unique_ptr<CreateDraftStore> _createDrafts;
    std::unique_ptr<TemplateStore> _templateStore;
    std::unique_ptr<OcrService> _ocr;
    std::unique_ptr<PortraitService> _portrait;
    std::unique_ptr<IncomingShareService> _incoming;
    std::unique_ptr<IncomingViewService> _incomingView;
    std::unique_ptr<DocumentsService> _documents;
    std::unique_ptr<CloudBackupService> _cloud;
    std::unique_ptr<UsageEvents> _events;
    std::unique_ptr<SignRequestService> _signRequests;
    std::unique_ptr<SignTemplateService> _signTemplates;
    std::unique_ptr<InboxService> _inbox;
    std::unique_ptr<NotificationsService> _notifications;
    std::unique_ptr<FirebaseService> _firebase;
    std::unique_ptr<MetaEventsService> _meta;
    std::unique_ptr<CrashReporter> _crashReporter;
    std::unique_ptr<AuthService> _auth;

    // Built in the constructor without being fields of the registry.
    std::unique_ptr<JobTelemetry> _jobTelemetry;
    std::unique_ptr<CloudTokenStore> _tokenStore;
    std::vector<std::unique_ptr<OAuth2CloudProvider>> _providers;
    QList<CloudProvider*> _providerList;

    bool _backgroundStarted = false;
};

} // namespace orvel
