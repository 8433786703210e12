#include "models/kept_json.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <string>

// Shared by the copies; the text, when there is one, follows the state in the same allocation,
// and so does a tree the value came as. A list of servers holds one per server: kept small.
struct KeptJson::State {
    std::atomic<int> refs{1};
    quint32 size = 0;  // of the text; none when the value came as a tree
    // Built from the text the first time it is looked at.
    std::atomic<const Json*> tree{nullptr};

    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    bool holdsTree() const { return tree.load(std::memory_order_relaxed) == inlineTree(); }
    const Json* inlineTree() const { return reinterpret_cast<const Json*>(this + 1); }

    static State* make(size_t extra) {
        static_assert(sizeof(State) % alignof(Json) == 0 && alignof(State) >= alignof(Json));
        void* raw = ::operator new(sizeof(State) + extra);
        return new (raw) State();
    }
    static void release(State* state) {
        if (!state || state->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (const Json* built = state->tree.load(std::memory_order_acquire)) {
            if (state->holdsTree())
                built->~Json();
            else
                delete built;
        }
        state->~State();
        ::operator delete(state);
    }
};

KeptJson::KeptJson(Json value) : _state(State::make(sizeof(Json))) {
    _state->tree.store(new (const_cast<Json*>(_state->inlineTree())) Json(std::move(value)),
                       std::memory_order_relaxed);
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
    // No object of ours comes near 4 GB of text; one that did is kept as its tree.
    if (scratch.size() > std::numeric_limits<quint32>::max()) return KeptJson(view.toJson());
    KeptJson kept;
    kept._state = State::make(scratch.size());
    kept._state->size = quint32(scratch.size());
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
    if (const Json* built = state->tree.load(std::memory_order_acquire)) return *built;
    ParsedJson document;
    // The text was written from a document that parsed, so it parses again.
    auto* fresh = new Json(document.parse(state->text(), state->text() + state->size)
                               ? document.root().toJson()
                               : Json());
    // Threads that look at once each build one; the first to finish is kept.
    const Json* expected = nullptr;
    if (state->tree.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *expected;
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
