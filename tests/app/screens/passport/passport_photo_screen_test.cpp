// The passport photo maker as a user works it, on the real detector and the
// real image engine: the portrait is chosen, "United States passport" is
// found by searching, the checks show, the crop is moved and zoomed within
// the guide's limits, a white background is picked, and the photo, its
// online copy and a print sheet are saved into the library; a photo without
// a face shows the failing checks; the temporary copies go when they are
// replaced and when the wizard closes.
#include "app/screens/image/image_screen_fixture.h"
#include "app/services/portrait/portrait_photos.h"

#include "core/plugin_registry.h"
#include "screens/passport/passport_check_text.h"
#include "screens/passport/passport_controls.h"
#include "screens/passport/passport_photo_screen.h"
#include "screens/passport/passport_preset_picker.h"
#include "screens/passport/passport_screens.h"
#include "services/passport/last_passport_preset.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"

#include "support/ink_gap.h"
#include "support/painted_text.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace passport_photo_screen_test {
namespace {

// Answers the file dialog with the photo the test chose.
class PassportPhotoSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    QStringList answer;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

class PassportPhotoScreenTest : public ImageScreenTest {
protected:
    void SetUp() override
    {
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins = &registry;
        ImageScreenTest::SetUp();
        registerPassportScreens();
    }

    template <typename T = QWidget>
    T* named(PassportPhotoScreen* screen, const QString& name) const
    {
        return screen->findChild<T*>(name);
    }

    bool press(PassportPhotoScreen* screen, const QString& name)
    {
        auto* button = named<QAbstractButton>(screen, name);
        if (!button || !button->isEnabled()) {
            return false;
        }
        button->click();
        QApplication::processEvents();
        return true;
    }

    bool loaded(PassportPhotoScreen* screen, int ms = 30000)
    {
        return waitUntil([&] { return screen->analysis().has_value() && !screen->busy(); }, ms);
    }

    bool previewed(PassportPhotoScreen* screen, int ms = 10000)
    {
        return waitUntil([&] { return screen->preview().has_value() && !screen->previewPending(); }, ms);
    }

    QStringList checkTexts(PassportPhotoScreen* screen) const
    {
        QStringList texts;
        for (const PassportCheckRow* row : screen->findChildren<PassportCheckRow*>()) {
            texts << (row->isOk() ? QStringLiteral("ok: ") : QStringLiteral("warn: ")) + row->text();
        }
        return texts;
    }

    PassportPhotoSelector selector;
    PluginRegistry registry;
};

TEST_F(PassportPhotoScreenTest, AUsPassportPhotoFromAPortraitWithItsOnlineCopyAndAPrintSheet)
{
    // The last visit chose Germany: the wizard starts with it.
    runTask(saveLastPassportPreset(services->preferences(), *PassportPreset::byName(QStringLiteral("Germany passport"))));
    auto* screen = openWith<PassportPhotoScreen>(ToolId::passportPhoto);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->preset().name == QLatin1String("Germany passport"); }, 3000));
    EXPECT_EQ(screen->step(), PassportStep::capture);
    EXPECT_EQ(screen->scaffold()->findChild<QWidget*>(QStringLiteral("passport-next")), nullptr);
    EXPECT_NE(named(screen, QStringLiteral("passport-silhouette")), nullptr);
    // No camera on this machine: only choosing a photo is offered.
    EXPECT_EQ(named(screen, QStringLiteral("passport-take")), nullptr);
    renderShots(QStringLiteral("passport_capture"));

    // "United States passport" found by searching for its size.
    ASSERT_TRUE(press(screen, QStringLiteral("passport-country")));
    PassportPresetSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if ((sheet = qobject_cast<PassportPresetSheet*>(widget)) && sheet->isVisible()) {
                return true;
            }
        }
        sheet = nullptr;
        return false;
    }, 3000));
    typeInto(sheet->searchField(), QStringLiteral("united states 2 in"));
    ASSERT_EQ(sheet->shown().size(), 2);
    QAbstractButton* usRow = nullptr;
    for (QAbstractButton* row : sheet->findChildren<QAbstractButton*>()) {
        if (row->property("presetName").toString() == QLatin1String("United States passport")) {
            usRow = row;
        }
    }
    ASSERT_NE(usRow, nullptr);
    usRow->click();
    ASSERT_TRUE(waitUntil([&] { return screen->preset().name == QLatin1String("United States passport"); }, 3000));
    EXPECT_TRUE(screen->presetChosen());
    waitUntil(
        [&] { return loadLastPassportPreset(services->preferences()) == QStringLiteral("United States passport"); },
        2000);
    EXPECT_EQ(loadLastPassportPreset(services->preferences()), QStringLiteral("United States passport"));

    // The portrait, chosen through the file dialog: one face and a person
    // outline, so the wizard opens straight at the final check.
    const QString photo = savedImage(QStringLiteral("portrait.jpg"), astronaut(), "JPEG");
    selector.answer = {photo};
    ASSERT_TRUE(press(screen, QStringLiteral("passport-choose")));
    ASSERT_TRUE(loaded(screen));
    ASSERT_TRUE(screen->workingCopy().has_value());
    EXPECT_EQ(screen->fullCopy(), screen->workingCopy()); // 512 px: one copy serves both
    EXPECT_DOUBLE_EQ(screen->fullScale(), 1.0);
    ASSERT_EQ(screen->analysis()->faces.size(), 1);
    EXPECT_TRUE(screen->summaryMode());
    EXPECT_EQ(screen->step(), PassportStep::save);
    EXPECT_TRUE(QFileInfo::exists(photo));
    for (const PassportCheck& check : screen->photoChecks()) {
        if (check.id == PassportCheckId::face || check.id == PassportCheckId::onePerson) {
            EXPECT_TRUE(check.ok()) << toString(check.id).toStdString();
        }
    }
    ASSERT_TRUE(previewed(screen));
    EXPECT_EQ(QImage::fromData(*screen->preview()).size(), QSize(440, 440));
    renderShots(QStringLiteral("passport_summary"));
    {
        // The summary paints the composed photo: the background replaced with
        // white above the head, the portrait in the middle.
        auto* final = screen->findChild<PassportPreviewImage*>(QStringLiteral("passport-final"));
        ASSERT_NE(final, nullptr);
        const QImage picture = final->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        const QColor corner = picture.pixelColor(picture.width() / 10, picture.height() / 20);
        EXPECT_GT(corner.lightnessF(), 0.95) << corner.name().toStdString();
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        EXPECT_LT(middle.lightnessF(), 0.9) << middle.name().toStdString();
    }

    // The crop: zoom and nudges stop at the guide's limits.
    ASSERT_TRUE(press(screen, QStringLiteral("passport-adjust-crop")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::crop; }, 2000));
    EXPECT_FALSE(screen->summaryMode());
    ASSERT_TRUE(waitUntil([&] { return !screen->cropImage().isNull(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return named(screen, QStringLiteral("passport-crop")) != nullptr; }, 2000));
    const AdjustLimits limits = screen->limits();
    EXPECT_LT(limits.minZoom, limits.maxZoom);
    screen->setAdjust(PassportAdjust{5.0, 0.5, -0.5});
    EXPECT_DOUBLE_EQ(screen->adjust().zoom, limits.maxZoom);
    const AdjustLimits atMax = screen->limits();
    EXPECT_DOUBLE_EQ(screen->adjust().nudgeX, atMax.maxNudgeX);
    EXPECT_DOUBLE_EQ(screen->adjust().nudgeY, atMax.minNudgeY);
    EXPECT_EQ(named<LabeledSlider>(screen, QStringLiteral("passport-zoom"))->valueText(),
              QString::number(std::lround(limits.maxZoom * 100)) + QLatin1Char('%'));
    ASSERT_TRUE(press(screen, QStringLiteral("passport-reset-auto")));
    EXPECT_EQ(screen->adjust(), PassportAdjust());
    // A drag to the right moves the photo right, by the share of the frame's width.
    auto* frame = named<PassportPhotoFrame>(screen, QStringLiteral("passport-crop-frame"));
    ASSERT_NE(frame, nullptr);
    const QPoint middle = frame->rect().center();
    QTest::mousePress(frame, Qt::LeftButton, {}, middle);
    QTest::mouseMove(frame, middle + QPoint(4, 0));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, middle + QPoint(4, 0));
    EXPECT_NEAR(screen->adjust().nudgeX, std::min(4 / frame->inner().width(), screen->limits().maxNudgeX), 1e-9);
    // The crop paints live: no preview is rendered on this step.
    EXPECT_FALSE(screen->previewPending());
    renderShots(QStringLiteral("passport_crop"));

    // The background: light blue is refused by the rule, white is recommended.
    ASSERT_TRUE(press(screen, QStringLiteral("passport-next")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::background; }, 2000));
    ASSERT_TRUE(press(screen, QStringLiteral("passport-bg-lightBlue")));
    EXPECT_EQ(screen->background(), PassportBackground::lightBlue);
    ASSERT_TRUE(press(screen, QStringLiteral("passport-bg-white")));
    EXPECT_EQ(screen->background(), PassportBackground::white);
    EXPECT_TRUE(screen->previewPending()); // debounced
    ASSERT_TRUE(previewed(screen));
    renderShots(QStringLiteral("passport_background"));

    ASSERT_TRUE(press(screen, QStringLiteral("passport-next")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::save; }, 2000));
    ASSERT_TRUE(previewed(screen));
    const QList<PassportCheck> checks = screen->finalChecks();
    std::optional<double> headMm;
    for (const PassportCheck& check : checks) {
        if (check.id == PassportCheckId::headSize) {
            headMm = check.value;
            EXPECT_TRUE(check.ok());
        }
        if (check.id == PassportCheckId::background) {
            EXPECT_TRUE(check.ok());
        }
    }
    ASSERT_TRUE(headMm.has_value());
    EXPECT_GE(*headMm / 50.8, screen->preset().headMinFraction() - 0.5 / 50.8);
    EXPECT_LE(*headMm / 50.8, screen->preset().headMaxFraction() + 0.5 / 50.8);
    renderShots(QStringLiteral("passport_save"));

    // Create: the print photo at 300 dpi and the online copy within 240 KB.
    ASSERT_TRUE(press(screen, QStringLiteral("passport-create")));
    ASSERT_TRUE(waitUntil([&] { return screen->photo().has_value() && !screen->busy(); }, 30000));
    EXPECT_EQ(newestJobError(), QString());
    EXPECT_EQ(QFileInfo(*screen->photo()).fileName(), QStringLiteral("passport-united-states-passport-600x600px.jpg"));
    EXPECT_TRUE(screen->photo()->startsWith(services->storage()->libraryRoot()));
    const QImage print(*screen->photo());
    EXPECT_EQ(print.size(), QSize(600, 600));
    EXPECT_EQ(std::lround(print.dotsPerMeterX() * 0.0254), 300);
    EXPECT_EQ(std::lround(print.dotsPerMeterY() * 0.0254), 300);
    // The corner is the new white background.
    EXPECT_TRUE(near(print.pixel(4, 4), qRgb(255, 255, 255), 12));
    ASSERT_TRUE(screen->digital().has_value());
    EXPECT_TRUE(screen->digital()->endsWith(QLatin1String("-digital-600x600px.jpg")));
    EXPECT_LE(QFileInfo(*screen->digital()).size(), 245760);
    EXPECT_EQ(screen->scaffold()->findChild<QWidget*>(QStringLiteral("passport-create")), nullptr);

    // A 4×6 in sheet: as many copies as the layout fits, each a photo framed by white.
    ASSERT_TRUE(waitUntil([&] { return named(screen, QStringLiteral("passport-sheet-4x6")) != nullptr; }, 2000));
    ASSERT_TRUE(press(screen, QStringLiteral("passport-sheet-4x6")));
    ASSERT_TRUE(waitUntil([&] { return screen->sheets().size() == 1 && !screen->busy(); }, 30000));
    const QImage sheetImage(screen->sheets().first());
    const PrintSheetLayout layout = printSheetLayout(PrintSheet::photo4x6, 300, 600, 600);
    EXPECT_EQ(sheetImage.size(), QSize(layout.sheetWidth, layout.sheetHeight));
    EXPECT_EQ(layout.columns * layout.rows, 2);
    int copies = 0;
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            const int x = layout.x0 + c * (layout.gap + 600);
            const int y = layout.y0 + r * (layout.gap + 600);
            // The photo's face is not white; the gap beside it is.
            copies += !near(sheetImage.pixel(x + 300, y + 300), qRgb(255, 255, 255), 30) ? 1 : 0;
            EXPECT_TRUE(near(sheetImage.pixel(x - 10, y + 300), qRgb(255, 255, 255), 8));
        }
    }
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(std::lround(sheetImage.dotsPerMeterX() * 0.0254), 300);
    renderShots(QStringLiteral("passport_saved"));

    // An edit drops the result; the files stay in the library.
    const QString made = *screen->photo();
    screen->setBackground(PassportBackground::offWhite);
    EXPECT_FALSE(screen->photo().has_value());
    EXPECT_TRUE(screen->sheets().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(made));

    // Closing the wizard deletes its temporary copy; the chosen photo stays.
    const QString work = *screen->workingCopy();
    ASSERT_TRUE(QFileInfo::exists(work));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(work); }, 3000));
    EXPECT_TRUE(QFileInfo::exists(photo));
}

TEST_F(PassportPhotoScreenTest, APhotoWithoutAFaceShowsTheFailingChecksAndAManualCrop)
{
    const QString photo = savedImage(QStringLiteral("rocket.jpg"), QImage(portraitData(QStringLiteral("rocket.jpg"))),
                                     "JPEG");
    auto* screen = openWith<PassportPhotoScreen>(ToolId::passportPhoto, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(loaded(screen));
    EXPECT_FALSE(screen->summaryMode());
    EXPECT_EQ(screen->step(), PassportStep::capture);
    const QStringList texts = checkTexts(screen);
    EXPECT_TRUE(texts.contains(QStringLiteral("warn: No face found. The middle of the photo is shown instead.")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("warn: Needs exactly one face")));
    auto* review = named(screen, QStringLiteral("passport-review"));
    ASSERT_NE(review, nullptr);
    renderShots(QStringLiteral("passport_no_face"));

    ASSERT_TRUE(press(screen, QStringLiteral("passport-next")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::crop; }, 2000));
    // Nothing guides the crop: the default limits, whatever the zoom.
    EXPECT_EQ(screen->limits(), AdjustLimits::fallback());
    screen->setAdjust(PassportAdjust{0.1, -1, 1});
    EXPECT_EQ(screen->adjust(), (PassportAdjust{0.7, -0.2, 0.2}));
    const QStringList cropTexts = checkTexts(screen);
    EXPECT_TRUE(cropTexts.contains(
        QStringLiteral("warn: Head size cannot be measured. Check the guide lines by eye (25–35 mm).")))
        << cropTexts.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(press(screen, QStringLiteral("passport-next")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::background; }, 2000));
    EXPECT_NE(named(screen, QStringLiteral("passport-bg-warning")), nullptr);
    ASSERT_TRUE(press(screen, QStringLiteral("passport-next")));
    ASSERT_TRUE(waitUntil([&] { return screen->step() == PassportStep::save; }, 2000));
    EXPECT_EQ(named(screen, QStringLiteral("passport-looks-good")), nullptr);
    EXPECT_NE(named(screen, QStringLiteral("passport-final-checks")), nullptr);
    // The system back steps back instead of leaving.
    runTask(navigator()->maybePop());
    EXPECT_EQ(screen->step(), PassportStep::background);
}

TEST_F(PassportPhotoScreenTest, ReplacedCopiesGoOnceTheNextPhotoIsReadyAndACustomSizeNamesItsFile)
{
    // Larger than the working size: a working and a full copy.
    const QString big = savedImage(QStringLiteral("big.jpg"), noisyPhoto(2400, 1800), "JPEG", 80);
    auto* screen = openWith<PassportPhotoScreen>(ToolId::passportPhoto, {big});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(loaded(screen));
    const QString firstWork = *screen->workingCopy();
    const QString firstFull = *screen->fullCopy();
    EXPECT_NE(firstWork, firstFull);
    EXPECT_EQ(QImageReader(firstWork).size(), QSize(2000, 1500));
    EXPECT_EQ(QImageReader(firstFull).size(), QSize(2400, 1800));
    EXPECT_DOUBLE_EQ(screen->fullScale(), 1.2);

    const QString small = savedImage(QStringLiteral("small.jpg"), noisyPhoto(600, 800), "JPEG", 80);
    selector.answer = {small};
    ASSERT_TRUE(press(screen, QStringLiteral("passport-change")));
    ASSERT_TRUE(waitUntil([&] { return screen->workingCopy() != firstWork && !screen->busy(); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(firstWork));
    EXPECT_FALSE(QFileInfo::exists(firstFull));
    EXPECT_EQ(screen->fullCopy(), screen->workingCopy());

    screen->choosePreset(PassportPreset::custom(35, 45));
    screen->goTo(PassportStep::save);
    ASSERT_TRUE(waitUntil([&] { return named(screen, QStringLiteral("passport-create")) != nullptr; }, 2000));
    ASSERT_TRUE(press(screen, QStringLiteral("passport-create")));
    ASSERT_TRUE(waitUntil([&] { return screen->photo().has_value() && !screen->busy(); }, 30000));
    EXPECT_EQ(QFileInfo(*screen->photo()).fileName(), QString::fromUtf8("passport-custom-35-45-mm-413x531px.jpg"));
    EXPECT_EQ(QImage(*screen->photo()).size(), QSize(413, 531));
    EXPECT_FALSE(screen->digital().has_value());
    // The last preset stays the one picked before: custom sizes are not kept.
    EXPECT_EQ(loadLastPassportPreset(services->preferences()), std::nullopt);
}

TEST_F(PassportPhotoScreenTest, ACountryChosenWhileAPhotoLoadsKeepsThatPhotoComing)
{
    const QString first = savedImage(QStringLiteral("first.jpg"), noisyPhoto(600, 800), "JPEG", 80);
    const QString second = savedImage(QStringLiteral("second.jpg"), noisyPhoto(900, 600), "JPEG", 80);
    auto* screen = openWith<PassportPhotoScreen>(ToolId::passportPhoto, {first});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(loaded(screen));
    const QString firstWork = *screen->workingCopy();

    QCoro::Task<bool> loading = screen->load(second);
    ASSERT_TRUE(screen->busy());
    const PassportPreset germany = *PassportPreset::byName(QStringLiteral("Germany passport"));
    screen->choosePreset(germany);
    ASSERT_TRUE(runTask(std::move(loading)));
    ASSERT_TRUE(screen->workingCopy().has_value());
    EXPECT_NE(*screen->workingCopy(), firstWork);
    EXPECT_EQ(QImageReader(*screen->workingCopy()).size(), QSize(900, 600));
    EXPECT_FALSE(QFileInfo::exists(firstWork));
    EXPECT_EQ(screen->preset(), germany);
}

PassportCheck checkOf(PassportCheckId id, PassportIssue issue, std::optional<double> value = std::nullopt,
                      std::optional<int> count = std::nullopt)
{
    PassportCheck check;
    check.id = id;
    check.issue = issue;
    check.value = value;
    check.count = count;
    return check;
}

TEST_F(PassportPhotoScreenTest, CheckSentencesStepDotsAndTheCropPainterFollowTheirInputs)
{
    const AppLocalizations& l10n = l10nOf(app);
    const PassportPreset us = *PassportPreset::byName(QStringLiteral("United States passport"));
    struct Case {
        PassportCheck check;
        PassportBackground chosen;
        const char* text;
    };
    const Case cases[] = {
        {checkOf(PassportCheckId::size, PassportIssue::none), PassportBackground::white,
         "2 × 2 in, 600 × 600 px at 300 DPI"},
        {checkOf(PassportCheckId::headSize, PassportIssue::none, 31.64), PassportBackground::white,
         "Head size 31.6 mm, within 25–35 mm"},
        {checkOf(PassportCheckId::headSize, PassportIssue::outsideRange, 36.0), PassportBackground::white,
         "Head size 36 mm, outside 25–35 mm"},
        // A measure that rounds to a whole number reads as the whole number does.
        {checkOf(PassportCheckId::headSize, PassportIssue::none, 33.98), PassportBackground::white,
         "Head size 34 mm, within 25–35 mm"},
        {checkOf(PassportCheckId::background, PassportIssue::otherColour), PassportBackground::lightBlue,
         "Background is light blue, but United States passport usually asks for white."},
        {checkOf(PassportCheckId::background, PassportIssue::none), PassportBackground::offWhite,
         "Background replaced with off-white"},
        {checkOf(PassportCheckId::onePerson, PassportIssue::manyFaces), PassportBackground::white,
         "2 faces found. Only one person can be in a passport photo."},
        {checkOf(PassportCheckId::onePerson, PassportIssue::manyFaces, std::nullopt, 1), PassportBackground::white,
         "1 face found. Only one person can be in a passport photo."},
        // The amber mark with the ok sentence where the issue has no sentence of its own.
        {checkOf(PassportCheckId::framing, PassportIssue::tooDark), PassportBackground::white,
         "Face is centred and a good distance from the camera"},
        {checkOf(PassportCheckId::face, PassportIssue::detectorUnavailable), PassportBackground::white,
         "Face detection isn't available on this device. The middle of the photo is shown instead."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passportCheckText(l10n, c.check, c.chosen, us), QString::fromUtf8(c.text));
    }

    // Only the reachable dot that is not the current one takes a tap.
    PassportStepBar bar(PassportStep::capture, PassportStep::crop, {});
    EXPECT_FALSE(bar.dot(PassportStep::capture)->isEnabled());
    EXPECT_TRUE(bar.dot(PassportStep::crop)->isEnabled());
    EXPECT_FALSE(bar.dot(PassportStep::background)->isEnabled());
    EXPECT_EQ(bar.dot(PassportStep::crop)->accessibleName(), QStringLiteral("2. Crop"));

    // A crop reaching past the photo's left edge keeps the fill colour there;
    // one wholly outside the photo shows only the fill.
    QImage photo(200, 100, QImage::Format_RGB32);
    photo.fill(QColor(0, 0, 255));
    QImage area(100, 100, QImage::Format_RGB32);
    PassportFraming framing;
    framing.left = -50;
    framing.top = 0;
    framing.width = 100;
    framing.height = 100;
    {
        QPainter p(&area);
        paintPassportCrop(p, area.rect(), photo, 400, framing, Qt::white);
    }
    // The photo is drawn at half the framing's scale: the crop covers -25..25 of it.
    EXPECT_EQ(area.pixel(10, 50), qRgb(255, 255, 255));
    EXPECT_EQ(area.pixel(90, 50), qRgb(0, 0, 255));
    framing.left = 1000;
    {
        QPainter p(&area);
        paintPassportCrop(p, area.rect(), photo, 400, framing, Qt::red);
    }
    EXPECT_EQ(area.pixel(90, 50), qRgb(255, 0, 0));
}

// In the longest translations the capture card's hint and the preset's
// summary show every line, and
// the choose key's icon stands clear of its label: the blank columns between
// the icon's ink and the first letter's are at least a few pixels wide.
TEST_F(PassportPhotoScreenTest, TheCaptureCardShowsItsHintWholeAndTheChooseKeysIconClearOfItsLabel)
{
    // Germany's summary is among the longest.
    runTask(
        saveLastPassportPreset(services->preferences(), *PassportPreset::byName(QStringLiteral("Germany passport"))));
    for (const char* language : {"de", "fr", "ro", "en"}) {
        SCOPED_TRACE(language);
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        auto* screen = openWith<PassportPhotoScreen>(ToolId::passportPhoto);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return screen->preset().name == QLatin1String("Germany passport"); }, 3000));
        QPushButton* choose = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                choose = named<QPushButton>(screen, QStringLiteral("passport-choose"));
                return choose && choose->isVisible() && choose->width() > 0;
            },
            3000));
        keepScreenshot(scope.get(), QStringLiteral("passport-capture-%1").arg(QString::fromLatin1(language)));
        // The hint above the silhouette shows every line.
        auto* hint = named<KitLabel>(screen, QStringLiteral("passport-capture-hint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(hint->isCut()) << hint->text().toStdString();
        // So does the preset's field: its name and its whole summary.
        auto* field = named<QAbstractButton>(screen, QStringLiteral("passport-country"));
        ASSERT_NE(field, nullptr);
        const QString summary = screen->preset().summary(*catalogueOf(screen));
        QString painted;
        for (const PaintedRun& run : paintedRuns(field)) {
            painted += run.text;
            EXPECT_LE(run.at.y() + QFontMetricsF(run.font).descent(), field->height() + 1) << run.text.toStdString();
        }
        const auto letters = [](QString text) { return text.remove(QLatin1Char(' ')); };
        EXPECT_EQ(letters(painted).toStdString(), letters(field->text() + summary).toStdString());
        const QImage picture =
            keepScreenshot(choose, QStringLiteral("passport-choose-%1").arg(QString::fromLatin1(language)));
        const double ratio = picture.devicePixelRatio();
        const QRect band(0, int(choose->height() * ratio / 4), picture.width(), int(choose->height() * ratio / 2));
        const orvel::testing::InkSpread ink = orvel::testing::inkSpread(picture, band);
        ASSERT_GE(ink.first, 0);
        // The label's first letter: its ink ends the label, which is as wide as its advance.
        const double advance = QFontMetricsF(choose->font()).horizontalAdvance(choose->text()) * ratio;
        const int labelFrom = int(ink.last - advance - 2 * ratio);
        const orvel::testing::InkSpread icon =
            orvel::testing::inkSpread(picture, QRect(ink.first, band.top(), labelFrom - ink.first, band.height()));
        const orvel::testing::InkSpread label =
            orvel::testing::inkSpread(picture, QRect(labelFrom, band.top(), ink.last - labelFrom + 1, band.height()));
        ASSERT_GE(icon.first, 0) << "no icon before the label";
        ASSERT_GE(label.first, 0);
        EXPECT_GE(label.first - icon.last - 1, int(3 * ratio))
            << choose->text().toStdString() << ": the icon ends " << (label.first - icon.last - 1)
            << " px before the label";
        closeRoutes();
    }
}

} // namespace
} // namespace passport_photo_screen_test

#include "passport_photo_screen_test.moc"
