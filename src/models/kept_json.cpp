#include "models/kept_json.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// Shared by the copies; the text, when there is one, follows the state in the same allocation.
struct KeptJson::State {
    std::atomic<int> refs{1};
    std::once_flag built;
    std::optional<Json> tree;
    size_t size = 0;  // of the text; none when the value came as a tree

    const char* text() const { return reinterpret_cast<const char*>(this + 1); }

    static State* make(size_t textSize) {
        void* raw = ::operator new(sizeof(State) + textSize);
        State* state = new (raw) State();
        state->size = textSize;
        return state;
    }
    static void release(State* state) {
        if (!state || state->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        state->~State();
        ::operator delete(state);
    }
};

KeptJson::KeptJson(Json value) : _state(State::make(0)) {
    _state->tree = std::move(value);
}

KeptJson::KeptJson(std::optional<Json> value) {
    if (value) *this = KeptJson(std::move(*value));
}

KeptJson KeptJson::of(JsonView view) {
    if (const Json* tree = view.tree()) return KeptJson(*tree);
    if (view.is_null()) return KeptJson(Json());
    // Written out again rather than copied from the answer: a parsed document keeps no text.
    thread_local std::string scratch;
    scratch.clear();
    view.writeCompact(scratch);
    KeptJson kept;
    kept._state = State::make(scratch.size());
    std::memcpy(const_cast<char*>(kept._state->text()), scratch.data(), scratch.size());
    return kept;
}

KeptJson::KeptJson(const KeptJson& other) : _state(other._state) {
    if (_state) _state->refs.fetch_add(1, std::memory_order_relaxed);
}

KeptJson::~KeptJson() {
    State::release(_state);
}

const Json& KeptJson::operator*() const {
    State* const state = _state;
    std::call_once(state->built, [state] {
        if (state->tree) return;
        ParsedJson document;
        // The text was written from a document that parsed, so it parses again.
        state->tree = document.parse(state->text(), state->text() + state->size)
                          ? document.root().toJson()
                          : Json();
    });
    return *state->tree;
}

bool operator==(const KeptJson& a, const KeptJson& b) {
    if (a._state == b._state) return true;
    if (!a._state || !b._state) return false;
    const KeptJson::State& x = *a._state;
    const KeptJson::State& y = *b._state;
    if (x.size && x.size == y.size && std::memcmp(x.text(), y.text(), x.size) == 0) return true;
    // Another text may still hold an equal value (3 and 3.0 compare equal).
    return *a == *b;
}
