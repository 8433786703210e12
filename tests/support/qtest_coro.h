#pragma once
// Awaiting QCoro tasks from a test.
//
// QCoro::waitFor swallows the exception of a task that throws, or never returns, so a test
// starts the task with runTask(), waits with QTRY_VERIFY(r->done) and then reads the value or
// the failure. The driver is a plain function taking the task by value: a capturing lambda
// coroutine invoked on the spot would dangle after its first suspension.
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "models/errors.h"

template <class T>
struct TaskResult {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <>
struct TaskResult<void> {
    std::exception_ptr error;
    bool done = false;
};

namespace qtest_coro_detail {

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskResult<T>> result) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            // Not emplaced straight from the co_await: g++ 12 mishandles temporaries there.
            T value = co_await std::move(task);
            result->value.emplace(std::move(value));
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    result->done = true;
}

}  // namespace qtest_coro_detail

// Starts the task (it runs up to its first suspension at once) and fills the result when it
// ends. The returned pointer stays valid however long the task runs.
template <class T>
std::shared_ptr<TaskResult<T>> runTask(QCoro::Task<T> task) {
    auto result = std::make_shared<TaskResult<T>>();
    qtest_coro_detail::drive<T>(std::move(task), result);
    return result;
}

// The text a page would show for the failure: an ApiException's message, else what().
inline QString errorMessage(const std::exception_ptr& error) {
    return errorText(error);
}
