/*
 * Shows what a template kind looks like using a fixed example, then leads into the flow. rebuild()
 * starts the preview pages on its first run and mounts a scaffold around them; its button runs
 * fillIn(). That and useSavedTemplate() both go through pushFlow(), the one with no saved template
 * and the other with the one given, and both wait until the pushed page closes.
 */
#include "screens/templates/template_sample_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/templates/template_flow_screen.h"
#include "screens/templates/template_labels.h"
#include "screens/templates/template_scaffold.h"
#include "services/templates/template_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QVBoxLayout>

namespace orvel {

namespace {

// Keys are read as Latin-1 but values as UTF-8, since the sample texts hold dashes and middle
// dots. withField() returns the changed data, so the result has to be assigned back.
TemplateData withFields(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    TemplateData data;
    for (const auto& [key, value] : fields) {
        data = data.withField(QString::fromLatin1(key), QString::fromUtf8(value));
    }
    return data;
}

// The arguments are taken by value because the coroutine outlives the call that starts it. It
// completes without pushing when the context is gone or has no navigator.
QCoro::Task<void> pushFlow(QPointer<QWidget> context, TemplateKind kind, std::optional<SavedTemplate> saved)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    // Created only after the navigator is known, as the widget has no parent until the route takes
    // it; an earlier return would leave it without an owner.
    auto* flow = new TemplateFlowScreen(kind, std::move(saved));
    // Every page of the tool carries the tool's route name, so its tab stays on the way.
    QCoro::Task<QVariant> pushed = navigator->pushAndWait(new Route(toolRouteName(ToolId::templates), flow));
    co_await std::move(pushed);
}

} // namespace

// The texts are fixed English and don't come from the catalogue, so the example reads the same in
// each interface language. Line breaks inside a value separate address lines, list entries or
// paragraphs.
TemplateData templateSampleData(TemplateKind kind)
{
    switch (kind) {
    case TemplateKind::invoice: {
        // Date, due date and notes agree: 19 November plus the 14 days named in the notes is 3
        // December. Change them together.
        TemplateData data = withFields({
            {"number", "0007"},
            {"date", "19 Nov 2026"},
            {"dueDate", "3 Dec 2026"},
            {"fromName", "Northwind Studio"},
            {"fromAddress", "12 Harbour Street\nBristol BS1 4RW"},
            {"toName", "Marlow & Daughters Ltd"},
            {"toAddress", "8 Orchard Lane\nBath BA2 3QT"},
            {"currency", "$"},
            {"taxPercent", "10"},
            {"notes", "Please pay by bank transfer within 14 days. Thank you for your business!"},
        });
        TemplateLineItem design{QStringLiteral("Logo and brand design"), 1, 400};
        TemplateLineItem cards{QStringLiteral("Printed business cards (box of 250)"), 2, 75};
        // The invoice is the one kind here with line items, which are added on top of its fields.
        return data.withItems({design, cards});
    }
    case TemplateKind::resume:
        return withFields({
            {"name", "Amira Haddad"},
            {"title", "Product designer"},
            {"summary", "Designer with six years of experience turning complex tools into calm, clear products."},
            {"email", "amira.haddad@example.com"},
            {"phone", "+44 20 7946 0321"},
            {"address", "London"},
            {"skills", "Interaction design\nUser research\nPrototyping"},
            {"languages", "English\nArabic"},
            {"experience", "Senior product designer\nBrightline Software, 2021 – now\nLed the redesign of the "
                           "booking app used by two million people."},
            {"education", "BA Graphic Design\nUniversity of the Arts London, 2014 – 2017"},
        });
    case TemplateKind::coverLetter:
        return withFields({
            {"senderName", "Jonas Weber"},
            {"senderContact", "jonas.weber@example.com · +49 30 1234 5678"},
            {"senderAddress", "Berlin"},
            {"date", "19 Nov 2026"},
            {"recipientName", "Hiring Manager"},
            {"recipientAddress", "Lumen Analytics GmbH"},
            {"subject", "Application for the position of data analyst"},
            {"greeting", "Dear Sir or Madam,"},
            {"body", "I am writing to apply for the data analyst position advertised on your website. For the "
                     "past four years I have built reports and forecasts that teams actually use.\n\nI would "
                     "welcome the chance to bring the same care to Lumen Analytics and look forward to hearing "
                     "from you."},
            {"closing", "Sincerely,"},
        });
    case TemplateKind::formalLetter:
        return withFields({
            {"senderName", "Maria Rossi"},
            {"senderAddress", "Via Garibaldi 21\n10122 Torino"},
            {"date", "19 Nov 2026"},
            {"recipientName", "Customer Service Manager"},
            {"recipientAddress", "Alpina Energia S.p.A.\nCorso Francia 5, 10138 Torino"},
            {"reference", "Account number 4471-0093"},
            {"subject", "Request to check my October bill"},
            {"greeting", "Dear Sir or Madam,"},
            {"body", "My bill for October shows a consumption three times higher than in any month this year, "
                     "although nothing in my household has changed.\n\nI would be grateful if you could check "
                     "the meter reading and send me a corrected bill."},
            {"closing", "Yours faithfully,"},
        });
    }
    // Reached only by a value outside the four kinds. With no default case, compilers that check
    // switches over enums can point out a kind added later.
    return {};
}

TemplateStyle templateSampleStyle(TemplateKind kind)
{
    return TemplateStyle().withAccent(templateKindColor(kind));
}

QCoro::Task<void> useSavedTemplate(QPointer<QWidget> context, SavedTemplate saved)
{
    if (!context) {
        co_return;
    }
    // Read before saved is moved: argument order is unspecified, so reading the kind inside the
    // call could touch an object already moved from.
    const TemplateKind kind = saved.document.kind;
    co_await pushFlow(context, kind, std::move(saved));
}

TemplateSampleScreen::TemplateSampleScreen(TemplateKind kind, QWidget* parent) : TemplateScreen(parent), _kind(kind)
{
    setObjectName(QStringLiteral("TemplateSampleScreen"));
}

TemplateSampleScreen::~TemplateSampleScreen()
{
    // The frame belongs to the base class, so it is torn down here, while this class's own members
    // still exist.
    _frame.tearDown();
}

QCoro::Task<void> TemplateSampleScreen::fillIn()
{
    co_await pushFlow(QPointer<QWidget>(this), _kind, std::nullopt);
}

void TemplateSampleScreen::rebuild()
{
    // The frame can refuse a build; nothing is started or replaced then.
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    // Kept across rebuilds: a new language or theme mounts a new view on the same pages without
    // laying them out again, even if they are still pending.
    if (!_pages) {
        _pages = PendingPages::start(
            services.templates()->previewPages(_kind, templateSampleData(_kind), templateSampleStyle(_kind)));
    }
    _frame.takeDown();
    QPointer<TemplateSampleScreen> self(this);

    ToolScaffoldOptions o;
    o.title = templateKindName(l10n, _kind);
    o.subtitle = templateKindHint(l10n, _kind);
    o.tool = AppTool::byId(ToolId::templates);
    auto* box = new QWidget;
    auto* v = kit::column(box, {}, 12);
    v->addWidget(new MonoLabel(l10n.tplSampleLabel()));
    // The paper sets only the placeholder's proportion while the pages are pending; finished pages
    // take theirs from the images.
    _view = new TemplatePreviewPages(_pages, TemplatePaper::a4);
    v->addWidget(_view);
    o.children << box;
    // The button holds a guarded pointer, so a click arriving after the screen is gone does
    // nothing.
    _button = new PrimaryButton(l10n.tplFillIn(), [self] {
        if (self) {
            unawaited(self->fillIn(), QStringLiteral("TemplateSampleScreen.fillIn"));
        }
    }, KitIcon::pen);
    _button->setObjectName(QStringLiteral("tpl-fill-in"));
    o.primaryAction = _button;
    _frame.mount(templateScaffold(this, std::move(o), {services.jobs(), services.pdf(), services.storage()}));
}

} // namespace orvel
