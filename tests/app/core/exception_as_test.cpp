/*
 * Checks that a captured exception can be asked for as a given type, giving either the object or
 * null. A helper throws and captures a value, and a table then tries two types against each kind
 * of failure.
 */
#include "core/exception_as.h"

#include "core/app_exception.h"
#include "core/orvel_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using orvel::exceptionAs;
using orvel::exceptionIs;

template <typename E>
std::exception_ptr thrown(E error)
{
    // Throwing by value with the static type E makes E the type of the captured object, so 42 is
    // held as an int.
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(ExceptionAs, GivesTheFailureAsTheTypeItIsOrNothing)
{
    const std::exception_ptr app = thrown(orvel::AppException(QStringLiteral("No room left.")));
    const std::exception_ptr runtime = thrown(std::runtime_error("engine gone"));
    const std::exception_ptr number = thrown(42);
    // An empty pointer holds no exception, and passing one to std::rethrow_exception is undefined,
    // so it has to count as no match.
    const std::exception_ptr none;

    ASSERT_NE(exceptionAs<orvel::AppException>(app), nullptr);
    EXPECT_EQ(exceptionAs<orvel::AppException>(app)->message(), QStringLiteral("No room left."));
    // A base class matches as a catch clause would.
    EXPECT_TRUE(exceptionIs<orvel::OrvelError>(app));
    EXPECT_TRUE(exceptionIs<std::exception>(runtime));
    EXPECT_STREQ(exceptionAs<std::runtime_error>(runtime)->what(), "engine gone");

    const struct {
        const char* name;
        std::exception_ptr failure;
        bool app;
        bool standard;
    } cases[] = {
        {"app", app, true, false},
        {"runtime", runtime, false, true},
        {"number", number, false, false},
        {"none", none, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exceptionIs<orvel::AppException>(c.failure), c.app);
        EXPECT_EQ(exceptionIs<std::runtime_error>(c.failure), c.standard);
    }
    EXPECT_EQ(*exceptionAs<int>(number), 42);
}

} // namespace
