#pragma once
// A JSON value a record keeps as it arrived for the few readers that look into it (a server's
// "hostInfo"), with the interface of std::optional<Json>.
//
// A list of tens of thousands of records would otherwise build a tree per record while it is
// read, a dozen allocations each, that hardly anyone looks at: a value read from a parsed
// document is kept as its compact text instead, one allocation, and becomes the tree the first
// time it is looked at. That tree is the one toJson() of the value would have given. Copies
// share the value; it never changes, so any thread may look at it.
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

class KeptJson {
public:
    KeptJson() = default;
    KeptJson(std::nullopt_t) {}           // NOLINT: reads like an empty optional
    KeptJson(Json value);                 // NOLINT: a tree is kept as it is
    KeptJson(std::optional<Json> value);  // NOLINT
    // The value `view` looks at: as text when it lies in a parsed document, copied otherwise.
    static KeptJson of(JsonView view);

    KeptJson(const KeptJson& other);
    KeptJson(KeptJson&& other) noexcept : _state(other._state) { other._state = nullptr; }
    KeptJson& operator=(KeptJson other) noexcept {
        std::swap(_state, other._state);
        return *this;
    }
    ~KeptJson();

    bool has_value() const { return _state != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The tree; only when there is a value.
    const Json& operator*() const;
    const Json* operator->() const { return &**this; }

    // Equal as std::optional<Json> compares; the same text is the same value without a tree.
    friend bool operator==(const KeptJson& a, const KeptJson& b);

private:
    struct State;
    State* _state = nullptr;
};
