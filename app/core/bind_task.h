#pragma once
// Binds a coroutine to copies of its arguments. A coroutine lambda must
// capture nothing: its captures live in the lambda object, which may be gone
// before the coroutine resumes, while its parameters live in its own frame.
// bindTask keeps the copies in a plain callable and hands them over as
// parameters on every call, so each started task owns what it uses and the
// callable may go at once. Arguments given at the call follow the bound ones.
//
//   std::function<QCoro::Task<void>()> step = bindTask(
//       [](ShareService* share, QStringList files) -> QCoro::Task<void> { co_await share->share(files); },
//       share, files);
#include <type_traits>
#include <utility>

namespace orvel {

template <typename Coroutine, typename... Bound>
auto bindTask(Coroutine coroutine, Bound... bound)
{
    static_assert(std::is_empty_v<Coroutine> || std::is_function_v<std::remove_pointer_t<Coroutine>>,
                  "bindTask takes a function or a lambda that captures nothing");
    return [coroutine, bound...](auto... given) { return coroutine(bound..., std::move(given)...); };
}

} // namespace orvel
