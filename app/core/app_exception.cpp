/*
 * Carries errors as codes or as finished text and turns them into messages for the user. An
 * AppException made from text returns it unchanged; one made from a code is translated only when
 * message() is called, so the wording follows the language in use at that moment. Codes also
 * convert to and from their names through a single table.
 */
#include "core/app_exception.h"

#include "core/current_l10n.h"
#include "core/enum_names.h"

#include <array>
#include <utility>

namespace orvel {

namespace {

// A new code needs an entry here, a case in appErrorCodeMessage and a place in the array in
// AppException::of.
constexpr auto codeNames = enumNames<AppErrorCode>({
    {AppErrorCode::imageGone, "imageGone"}, {AppErrorCode::imageFormat, "imageFormat"},
    {AppErrorCode::imageUnreadable, "imageUnreadable"}, {AppErrorCode::needTwoImages, "needTwoImages"},
    {AppErrorCode::signatureEmpty, "signatureEmpty"}, {AppErrorCode::renderPage, "renderPage"},
    {AppErrorCode::saveFormat, "saveFormat"}, {AppErrorCode::imageTooManyPixels, "imageTooManyPixels"},
    {AppErrorCode::preferencesFull, "preferencesFull"}, {AppErrorCode::templatesFull, "templatesFull"},
    {AppErrorCode::signaturesFull, "signaturesFull"}, {AppErrorCode::sharedRecordsFull, "sharedRecordsFull"},
});

} // namespace

QString toString(AppErrorCode code)
{
    return codeNames.toString(code);
}

std::optional<AppErrorCode> appErrorCodeFromString(const QString& name)
{
    return codeNames.fromString(name);
}

QString appErrorCodeMessage(AppErrorCode code, const std::optional<QString>& detail,
                            const AppLocalizations& l10n)
{
    switch (code) {
    case AppErrorCode::imageGone:
        return l10n.coreErrImageGone();
    case AppErrorCode::imageFormat:
        return l10n.coreErrImageFormat();
    case AppErrorCode::imageUnreadable:
        return l10n.coreErrImageUnreadable();
    case AppErrorCode::needTwoImages:
        return l10n.coreErrNeedTwoImages();
    case AppErrorCode::signatureEmpty:
        return l10n.coreErrSignatureEmpty();
    case AppErrorCode::renderPage:
        return l10n.coreErrRenderPage();
    case AppErrorCode::saveFormat:
        // The only message that uses the detail. When none was given, an empty string fills its
        // place.
        return l10n.coreErrSaveFormat(detail.value_or(QString()));
    case AppErrorCode::imageTooManyPixels:
        return l10n.coreErrImageTooManyPixels();
    case AppErrorCode::preferencesFull:
        return l10n.coreErrPreferencesFull();
    case AppErrorCode::templatesFull:
        return l10n.coreErrTemplatesFull();
    case AppErrorCode::signaturesFull:
        return l10n.coreErrSignaturesFull();
    case AppErrorCode::sharedRecordsFull:
        return l10n.coreErrSharedRecordsFull();
    }
    // The switch has no default, so a compiler that checks enum switches can point out a forgotten
    // code. A value outside the enumerators ends up here.
    return l10n.coreErrGeneric();
}

AppException::AppException(QString text, bool unexpected)
    : _text(std::move(text))
    , _unexpected(unexpected)
{
}

AppException::AppException(AppErrorCode code, std::optional<QString> detail)
    : _code(code)
    , _detail(std::move(detail))
{
}

const AppException& AppException::of(AppErrorCode code)
{
    // Indexed by the numeric value of the code, so the entries must stand in the order of those
    // values; a swapped pair would return the wrong error. They are built once, on first use, and
    // carry no detail. at() throws for a value past the end.
    static const std::array<AppException, appErrorCodeCount> shared = {
        AppException(AppErrorCode::imageGone),       AppException(AppErrorCode::imageFormat),
        AppException(AppErrorCode::imageUnreadable), AppException(AppErrorCode::needTwoImages),
        AppException(AppErrorCode::signatureEmpty),  AppException(AppErrorCode::renderPage),
        AppException(AppErrorCode::saveFormat),      AppException(AppErrorCode::imageTooManyPixels),
        AppException(AppErrorCode::preferencesFull), AppException(AppErrorCode::templatesFull),
        AppException(AppErrorCode::signaturesFull),  AppException(AppErrorCode::sharedRecordsFull),
    };
    return shared.at(static_cast<std::size_t>(code));
}

QString AppException::message() const
{
    if (!_code) {
        return _text;
    }
    return appErrorCodeMessage(*_code, _detail, *currentL10n());
}

AuthFailure::AuthFailure(QString message, int status, QString code)
    : _message(std::move(message))
    , _status(status)
    , _code(std::move(code))
{
}

} // namespace orvel
