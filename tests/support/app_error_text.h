#pragma once
// What a test's step fails with, as text: the AppException's message, or
// "other: " and the text of any other error, or "no error".
#include "core/app_exception.h"

#include <QString>

#include <exception>
#include <functional>

namespace orvel::testing {

inline QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AppException& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

} // namespace orvel::testing
