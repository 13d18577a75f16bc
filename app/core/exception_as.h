#pragma once
// exceptionAs<T>: the exception a failure holds, as a T, or null when it holds
// another one (or none). It replaces the classifier
//   try { std::rethrow_exception(failure); } catch (const T& e) { ... } catch (...) { ... }
// with a test: if (const auto* error = exceptionAs<PdfError>(failure)) { ... }.
// The pointer is valid while failure is held (GCC's exception_ptr rethrows
// the object it holds, not a copy).
#include <exception>

namespace orvel {

template <typename T>
const T* exceptionAs(const std::exception_ptr& failure)
{
    if (!failure) {
        return nullptr;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const T& error) {
        return &error;
    } catch (...) {
        // any other exception is no T
    }
    return nullptr;
}

template <typename T>
bool exceptionIs(const std::exception_ptr& failure)
{
    return exceptionAs<T>(failure) != nullptr;
}

} // namespace orvel
