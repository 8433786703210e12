#pragma once
// Where the REST client's tokens are kept across runs. The session store sets both when it
// opens, so a renewed token is saved and a sign-out clears the saved ones; unset, the tokens
// live in memory only.
#include <functional>

#include <qcoro/qcorotask.h>

namespace saved_tokens {
inline std::function<QCoro::Task<>()> save;
inline std::function<QCoro::Task<>()> clear;
}  // namespace saved_tokens
