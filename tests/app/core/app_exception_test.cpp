/*
 * Checks the errors shown to the user, which carry either a free text or a code. A coded error
 * stores no sentence: its message is looked up in the current catalogue each time it is read, with
 * the optional detail filled in. The catalogue is state shared by the whole process, so a test
 * that switches the language has to switch back to English before it ends. Codes and file system
 * error kinds are also turned into names and back.
 */
#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/file_system_error.h"
#include "core/current_l10n.h"

#include "support/run_task.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orvel {
namespace {

TEST(AppErrorCodeTest, NamesRoundTripInDeclarationOrder)
{
    // Indexed by the enum's number, so the entries follow the declaration order and there must be
    // one for each value below appErrorCodeCount. A code inserted in the middle shifts the names
    // after it.
    const char* expected[] = {"imageGone", "imageFormat", "imageUnreadable", "needTwoImages",
                              "signatureEmpty", "renderPage", "saveFormat", "imageTooManyPixels",
                              "preferencesFull", "templatesFull", "signaturesFull", "sharedRecordsFull"};
    for (int i = 0; i < appErrorCodeCount; ++i) {
        const auto code = static_cast<AppErrorCode>(i);
        EXPECT_EQ(toString(code), QString::fromLatin1(expected[i]));
        EXPECT_EQ(appErrorCodeFromString(toString(code)), code);
    }
    // The lookup is case-sensitive, and a null string gives nothing rather than a default code.
    EXPECT_EQ(appErrorCodeFromString(QStringLiteral("ImageGone")), std::nullopt);
    EXPECT_EQ(appErrorCodeFromString(QString()), std::nullopt);
}

TEST(AppExceptionTest, TextExceptionGivesItsText)
{
    const AppException error(QStringLiteral("Choose at least one image."));
    EXPECT_EQ(error.message(), QStringLiteral("Choose at least one image."));
    EXPECT_EQ(error.toString(), error.message());
    // Compares the characters, not the pointers: what() gives the same text as message(), as a
    // plain C string.
    EXPECT_STREQ(error.what(), "Choose at least one image.");
    EXPECT_FALSE(error.unexpected());
    EXPECT_FALSE(error.code().has_value());
    EXPECT_FALSE(error.detail().has_value());
    // The second argument marks the error as unexpected; left out, as above, the error counts as
    // expected.
    EXPECT_TRUE(AppException(QStringLiteral("x"), true).unexpected());
}

TEST(AppExceptionTest, CodedExceptionHasNoTextAndIsExpected)
{
    const AppException error(AppErrorCode::renderPage);
    EXPECT_TRUE(error.text().isEmpty());
    EXPECT_FALSE(error.unexpected());
    EXPECT_EQ(error.code(), AppErrorCode::renderPage);
    // The addresses are compared, not the values: of() hands out the same object for the same code
    // on each call.
    EXPECT_EQ(&AppException::of(AppErrorCode::imageGone), &AppException::of(AppErrorCode::imageGone));
    EXPECT_EQ(AppException::of(AppErrorCode::imageGone).code(), AppErrorCode::imageGone);
}

TEST(AppExceptionTest, EveryCodeHasItsEnglishText)
{
    // These are the English texts, so the test needs the current catalogue to be English when it
    // runs.
    const std::pair<AppErrorCode, const char*> cases[] = {
        {AppErrorCode::imageGone, "The selected image no longer exists."},
        {AppErrorCode::imageFormat, "This image format is not supported. Try JPG, PNG, WebP, GIF, BMP or TIFF."},
        {AppErrorCode::imageUnreadable, "This image could not be read."},
        {AppErrorCode::needTwoImages, "Choose at least two images."},
        {AppErrorCode::signatureEmpty, "The signature is empty. Draw it first."},
        {AppErrorCode::renderPage, "Could not render this page."},
        {AppErrorCode::saveFormat, "Saving as .webp is not supported."},
        {AppErrorCode::imageTooManyPixels,
         "This picture is too large to process on this computer. Use a smaller version of it."},
        {AppErrorCode::preferencesFull,
         "This could not be saved: the app's saved data has reached its size limit. Delete some saved templates, "
         "signatures or shared documents, then try again."},
        {AppErrorCode::templatesFull,
         "You have as many saved templates as the app can keep. Delete one you no longer need, then save again."},
        {AppErrorCode::signaturesFull, "You have as many saved signatures and initials as the app can keep. Delete "
                                       "one you no longer need, then save again."},
        {AppErrorCode::sharedRecordsFull, "You have as many shared documents as the app can keep. Delete some you no "
                                          "longer need from Shared, then try again."},
    };
    for (const auto& [code, text] : cases) {
        // All codes get the detail "webp", but only the saveFormat text shows it, as "Saving as
        // .webp"; the others must come out unchanged by it.
        const AppException error(code, QStringLiteral("webp"));
        EXPECT_EQ(error.message(), QString::fromUtf8(text)) << toString(code).toStdString();
    }
}

// Reads one and the same error object under English, German and English again, which shows that
// the text is not fixed when the error is made.
TEST(AppExceptionTest, CodedTextFollowsTheLanguageOnScreenWhenRead)
{
    const AppException error(AppErrorCode::imageGone);
    const QString english = error.message();
    const std::shared_ptr<const AppLocalizations> german(lookupAppLocalizations(Locale(QStringLiteral("de"))));
    trackAppLocale(german);
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("de"));
    EXPECT_EQ(error.message(), german->coreErrImageGone());
    // A null catalogue brings English back. Without this step, later tests in the same process
    // would read German texts.
    trackAppLocale(std::shared_ptr<const AppLocalizations>());
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));
    EXPECT_EQ(error.message(), english);
}

TEST(AppExceptionTest, SaveFormatCarriesTheFormatName)
{
    EXPECT_EQ(AppException(AppErrorCode::saveFormat, QStringLiteral("heic")).message(),
              QStringLiteral("Saving as .heic is not supported."));
    // With no detail the format name is empty, so the sentence keeps only the dot before it.
    EXPECT_EQ(AppException(AppErrorCode::saveFormat).message(), QStringLiteral("Saving as . is not supported."));
}

TEST(AppExceptionTest, SurvivesThrowAndCopy)
{
    try {
        throw AppException(AppErrorCode::imageGone);
    } catch (const OrvelError& error) {
        // The error is caught by a reference to its base, so the whole object is still there. The
        // cast to a reference would throw std::bad_cast if the thrown type had been lost, and
        // plain auto then makes a real copy.
        const auto copy = dynamic_cast<const AppException&>(error);
        EXPECT_EQ(copy.code(), AppErrorCode::imageGone);
        EXPECT_STREQ(copy.what(), error.what());
    }
}

TEST(FileSystemErrorTest, KindNamesRoundTrip)
{
    // The kinds are listed by hand, so a new kind is covered only once it is added here.
    for (auto kind : {FileSystemErrorKind::general, FileSystemErrorKind::pathNotFound,
                      FileSystemErrorKind::accessDenied, FileSystemErrorKind::pathAlreadyExists}) {
        EXPECT_EQ(fileSystemErrorKindFromString(toString(kind)), kind);
    }
    const FileSystemError error(FileSystemErrorKind::accessDenied, QStringLiteral("/a/b"), QStringLiteral("denied"));
    // The message puts the kind's name first, then the detail, then the path in brackets, although
    // the constructor takes the path before the detail.
    EXPECT_EQ(error.message(), QStringLiteral("accessDenied: denied (/a/b)"));
}

} // namespace
} // namespace orvel
