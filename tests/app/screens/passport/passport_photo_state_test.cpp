/*
 * Exercises the state behind the passport photo tool without a window: made-up analysis results
 * from portrait() and presets looked up by name go in, and the step, limits, compose parameters
 * and made files are read back. Each test builds its own PassportPhotoState, so the tests share
 * nothing but the preset cache in byName(). Loading comes first in the flow: until applyLoaded()
 * has run, adjusts are refused, no preview is wanted and the bottom bar stays away. Several tests
 * therefore look at the state on both sides of that call.
 */
#include "screens/passport/passport_photo_state.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace orvel;

namespace passport_photo_state_test {
namespace {

// The name must be a known preset, since the lookup result is dereferenced without a check.
const PassportPreset& byName(const char* name)
{
    static QHash<QString, PassportPreset> found;
    const QString key = QString::fromLatin1(name);
    if (!found.contains(key)) {
        found.insert(key, *PassportPreset::byName(key));
    }
    return found[key];
}

// A 1000 × 1300 portrait: a face in the middle, with or without a person mask.
PassportLoaded portrait(int faces, bool mask)
{
    PassportLoaded loaded;
    loaded.work = QStringLiteral("/tmp/work.jpg");
    loaded.full = QStringLiteral("/tmp/full.jpg");
    // The full picture is twice as large as the working copy; the compose test relies on this
    // factor when it compares the two framing widths.
    loaded.fullScale = 2;
    loaded.analysis.width = 1000;
    loaded.analysis.height = 1300;
    // Face 0 spans 380 to 620 and so is centred on x = 500, half of the width. Each further face
    // sits 10 to the right, so face 1 spans 390 to 630.
    for (int i = 0; i < faces; ++i) {
        PortraitFace face;
        face.left = 380 + i * 10;
        face.right = 620 + i * 10;
        face.top = 380;
        face.bottom = 700;
        face.chinY = 720;
        face.eyeY = 520;
        loaded.analysis.faces << face;
    }
    if (mask) {
        // The 10 × 13 grid has the proportions of the 1000 × 1300 picture, and its 130 bytes give
        // one confidence value per cell.
        PersonMask m;
        m.maskWidth = 10;
        m.maskHeight = 13;
        m.confidence = QByteArray(130, char(255));
        loaded.analysis.mask = m;
    }
    return loaded;
}

// One row of the table below: the faces and mask to load, then the step and summary mode expected
// afterwards.
struct LoadCase {
    const char* what;
    int faces;
    bool mask;
    PassportStep step;
    bool summary;
};

TEST(PassportPhotoStateTest, ALoadedPhotoStartsAtTheSummaryOnlyWithOneFaceAndAMask)
{
    const LoadCase cases[] = {
        {"one face and a mask", 1, true, PassportStep::save, true},
        {"one face, no mask", 1, false, PassportStep::capture, false},
        {"no face", 0, true, PassportStep::capture, false},
        {"two faces", 2, true, PassportStep::capture, false},
    };
    for (const LoadCase& c : cases) {
        PassportPhotoState state(byName("United States passport"));
        // Asks for background before the photo arrives, because applyLoaded() has to set both
        // step() and reached() afresh: a photo without a mask must end at capture for both.
        state.goTo(PassportStep::background);
        EXPECT_FALSE(state.setAdjust({1.1, 0.05, 0})) << c.what << ": no photo, no adjust";
        state.applyLoaded(portrait(c.faces, c.mask));
        EXPECT_EQ(state.step(), c.step) << c.what;
        EXPECT_EQ(state.reached(), c.step) << c.what;
        EXPECT_EQ(state.summaryMode(), c.summary) << c.what;
        // The adjust refused above must not have been kept for later; a loaded photo starts from
        // the default one.
        EXPECT_EQ(state.adjust(), PassportAdjust()) << c.what;
        EXPECT_EQ(state.workingCopy(), QStringLiteral("/tmp/work.jpg")) << c.what;
        // Framing and checks are expected in all four rows, so neither may depend on a face having
        // been found.
        EXPECT_TRUE(state.framing().has_value()) << c.what;
        EXPECT_FALSE(state.finalChecks().isEmpty()) << c.what;
    }
}

TEST(PassportPhotoStateTest, StepsRememberTheFurthestReachedAndBackStopsAtCapture)
{
    PassportPhotoState state(byName("United States passport"));
    EXPECT_EQ(state.previousStep(), std::nullopt); // "Back" leaves the tool
    EXPECT_FALSE(state.showsBottomBar()); // nothing to go on with yet
    state.applyLoaded(portrait(1, true));
    EXPECT_TRUE(state.showsBottomBar());
    ASSERT_TRUE(state.summaryMode());
    // Going to a single step ends summary mode but does not lower reached(), which loading had
    // already put at save.
    state.goTo(PassportStep::crop);
    EXPECT_FALSE(state.summaryMode());
    EXPECT_EQ(state.reached(), PassportStep::save);
    // Each row holds a step, then where back and next lead from it. The rows run from save down to
    // capture, so the reached() check in the loop shows that going back never lowers it.
    const std::tuple<PassportStep, std::optional<PassportStep>, std::optional<PassportStep>> steps[] = {
        {PassportStep::save, PassportStep::background, std::nullopt},
        {PassportStep::background, PassportStep::crop, PassportStep::save},
        {PassportStep::crop, PassportStep::capture, PassportStep::background},
        {PassportStep::capture, std::nullopt, PassportStep::crop},
    };
    for (const auto& [from, back, next] : steps) {
        state.goTo(from);
        EXPECT_EQ(state.previousStep(), back) << toString(from).toStdString();
        EXPECT_EQ(state.nextStep(), next) << toString(from).toStdString();
        EXPECT_EQ(state.reached(), PassportStep::save);
    }
    // Once the photo is made, the save step shows its result instead of the bar.
    state.goTo(PassportStep::save);
    state.setMade(QStringLiteral("/lib/photo.jpg"), std::nullopt);
    EXPECT_FALSE(state.showsBottomBar());
    state.goTo(PassportStep::background);
    EXPECT_TRUE(state.showsBottomBar());
}

TEST(PassportPhotoStateTest, PresetsRememberedChosenAndTheirBackground)
{
    const PassportPreset& us = byName("United States passport");
    const PassportPreset& germany = byName("Germany passport");
    ASSERT_NE(germany.background, us.background); // the checks below need a change of colour
    {
        PassportPhotoState state(us);
        EXPECT_EQ(state.background(), us.background);
        EXPECT_FALSE(state.restorePreset(std::nullopt));
        EXPECT_FALSE(state.restorePreset(us)); // the same one changes nothing
        EXPECT_TRUE(state.restorePreset(germany));
        EXPECT_TRUE(state.preset() == germany);
        EXPECT_EQ(state.background(), germany.background);
        // A restored preset brings its background along but does not count as the user's own
        // choice.
        EXPECT_FALSE(state.presetChosen());
    }
    {
        // Chosen by the user: the remembered one no longer replaces it.
        PassportPhotoState state(us);
        state.applyLoaded(portrait(1, false));
        // Any value other than the default would do: it makes the reset by choosePreset() visible.
        state.setAdjust({1.2, 0.02, 0.01});
        state.choosePreset(germany);
        EXPECT_TRUE(state.presetChosen());
        EXPECT_EQ(state.background(), germany.background);
        EXPECT_EQ(state.adjust(), PassportAdjust());
        EXPECT_FALSE(state.restorePreset(us));
    }
    {
        // A photo is loaded: neither.
        PassportPhotoState state(us);
        state.applyLoaded(portrait(1, true));
        EXPECT_FALSE(state.restorePreset(germany));
        EXPECT_TRUE(state.preset() == us);
    }
}

TEST(PassportPhotoStateTest, AdjustsStayWithinTheLimitsAndGesturesScaleFromTheirStart)
{
    PassportPhotoState state(byName("United States passport"));
    // Without a photo there is no analysis to work limits out from, so the fixed fallback applies.
    EXPECT_EQ(state.limits(), AdjustLimits::fallback());
    state.applyLoaded(portrait(1, true));
    // Far too large, far too small, then nudges towards two opposite corners. setAdjust() must
    // accept these and pull them into range, not refuse them.
    const PassportAdjust extremes[] = {{100, 0, 0}, {0.01, 0, 0}, {1, 5, -5}, {1, -5, 5}};
    for (const PassportAdjust& wanted : extremes) {
        ASSERT_TRUE(state.setAdjust(wanted));
        // Limits are taken at the zoom that resulted, not the one asked for, because they are
        // worked out for a given zoom. The 1e-9 below leaves room for rounding.
        const AdjustLimits l = PassportGuide::adjustLimits(*state.analysis(), state.preset(), state.adjust().zoom);
        EXPECT_GE(state.adjust().zoom, l.minZoom - 1e-9);
        EXPECT_LE(state.adjust().zoom, l.maxZoom + 1e-9);
        EXPECT_GE(state.adjust().nudgeX, l.minNudgeX - 1e-9);
        EXPECT_LE(state.adjust().nudgeX, l.maxNudgeX + 1e-9);
        EXPECT_GE(state.adjust().nudgeY, l.minNudgeY - 1e-9);
        EXPECT_LE(state.adjust().nudgeY, l.maxNudgeY + 1e-9);
    }

    state.setAdjust({1, 0, 0});
    state.scaleStart({100, 100});
    state.setAdjust({1.3, 0.1, 0.1}); // moves meanwhile do not shift the gesture's start
    // Everything counts from scaleStart(): zoom is 1 × 1.1, not 1.3 × 1.1. The point moved from
    // (100, 100) to (150, 50) in a 500 × 250 area, so the nudges are 50 / 500 = 0.1 and -50 / 250
    // = -0.2.
    const std::optional<PassportAdjust> next = state.scaledAdjust(1.1, {150, 50}, {500, 250});
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->zoom, 1.1);
    EXPECT_DOUBLE_EQ(next->nudgeX, 0.1);
    EXPECT_DOUBLE_EQ(next->nudgeY, -0.2);
    // With a width of 0 the movement cannot be turned into a share of the area, so there is no
    // adjust.
    EXPECT_FALSE(state.scaledAdjust(1.1, {150, 50}, {0, 250}));
}

TEST(PassportPhotoStateTest, WhatTheEngineComposesAndWhenAPreviewIsWanted)
{
    PassportPhotoState state(byName("United States passport"));
    EXPECT_FALSE(state.wantsPreview(false)); // no photo yet
    state.applyLoaded(portrait(1, true));
    state.setBackground(PassportBackground::white);
    state.setBrightness(1.2);
    state.setHaloTrim(0.3);

    const PassportComposeMessage preview = state.params(300, 300);
    EXPECT_EQ(preview.input, QStringLiteral("/tmp/work.jpg"));
    EXPECT_EQ(preview.background, passportBackgroundRgb(PassportBackground::white));
    EXPECT_DOUBLE_EQ(preview.brightness, 1.2);
    EXPECT_DOUBLE_EQ(preview.haloTrim, 0.3);
    EXPECT_TRUE(preview.mask.has_value());
    // With both flags set the full file is composed, no background colour is passed on, and the
    // framing grows by fullScale, here 2.
    const PassportComposeMessage full = state.params(600, 600, true, true);
    EXPECT_EQ(full.input, QStringLiteral("/tmp/full.jpg"));
    EXPECT_EQ(full.background, std::nullopt);
    EXPECT_DOUBLE_EQ(full.framing.width, preview.framing.width * 2);
    EXPECT_EQ(full.outWidth, 600);
    // Square preset: the preview is as wide as it is high.
    EXPECT_EQ(state.previewSize(440), QSize(440, 440));

    state.resetTone();
    EXPECT_DOUBLE_EQ(state.brightness(), 1);
    EXPECT_DOUBLE_EQ(state.haloTrim(), 0);

    // The capture and crop steps show the decoded picture while there is one.
    const std::tuple<PassportStep, bool, bool> wants[] = {
        {PassportStep::capture, true, false},   {PassportStep::capture, false, true}, {PassportStep::crop, true, false},
        {PassportStep::background, true, true}, {PassportStep::save, true, true},
    };
    // A decoded picture on hand makes a preview needless at capture and crop, while background and
    // save want one either way.
    for (const auto& [step, picture, wanted] : wants) {
        state.goTo(step);
        EXPECT_EQ(state.wantsPreview(picture), wanted) << toString(step).toStdString() << picture;
    }

    // Made files go with a change; sheets are kept until then.
    EXPECT_FALSE(state.clearResults());
    state.setMade(QStringLiteral("/lib/photo.jpg"), QStringLiteral("/lib/online.jpg"));
    state.addSheet(QStringLiteral("/lib/sheet.pdf"));
    EXPECT_EQ(state.sheets().size(), 1);
    // The return value tells whether there was anything to clear: false before setMade(), true
    // now.
    EXPECT_TRUE(state.clearResults());
    EXPECT_FALSE(state.photo());
    EXPECT_FALSE(state.digital());
    EXPECT_TRUE(state.sheets().isEmpty());
}

} // namespace
} // namespace passport_photo_state_test
