#pragma once
// How a page runs asynchronous work. Every page follows this; copy the pattern.
//
// 1. The alive token. A page owns a PageLife and ends it first thing in its destructor. A
//    coroutine takes a watch before its first co_await and checks it after EVERY co_await,
//    before it touches `this` (members, child widgets, the snack bar). A QPointer alone is not
//    enough: a reply can finish while the page is being destroyed, when QPointer still sees a
//    live QObject but the page's members are gone.
//
//        class ServersPage : public QWidget {
//            …
//            ~ServersPage() override { _life.end(); }
//            QCoro::Task<> _load();
//            PageLife _life;
//        };
//
//        QCoro::Task<> ServersPage::_load() {
//            const auto alive = _life.watch();
//            _setLoading(true);
//            std::exception_ptr failure;
//            QList<Server> servers;
//            try {
//                servers = co_await _service.list(_workspaceId);   // never `X{co_await …}`
//            } catch (...) {
//                failure = std::current_exception();                 // no co_await in a catch
//            }
//            if (!alive) co_return;                                  // the one-line idiom
//            …apply servers or show errorText(failure)…
//        }
//
// 2. Starting work from a slot or a timer: spawn(_load()). spawn() swallows whatever the task
//    throws, so no exception ever leaves a slot or a timer callback; the coroutine itself still
//    catches the failures it wants to show. A member coroutine takes its parameters by value
//    (a reference parameter dangles after the first suspension), and a lambda coroutine is
//    never invoked on the spot with captures: make it a member or a free function instead.
//
// 3. Dialogs: never exec() or any nested event loop. Open with showDialog() (widgets/dialogs.h),
//    which calls open() and co_awaits `finished`; check the token after it like after any
//    co_await, and read the dialog's fields before the next co_await (it is deleted later).
//
//        auto* dialog = new RenameDialog(name, this);
//        const int result = co_await showDialog(dialog);
//        if (!alive || result != QDialog::Accepted) co_return;
//        const QString newName = dialog->name();
//
// 4. Timers, services and snack bars: a page's QTimers are its children (they die with it);
//    it makes its own service objects over ApiClient::instance(); it reports through
//    showSnack(this, …) (widgets/snack_bar.h), which finds its window's host.
#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

// A watch on a page's life: true while the page has not ended.
class PageWatch {
public:
    explicit PageWatch(std::weak_ptr<int> token) : _token(std::move(token)) {}
    explicit operator bool() const { return !_token.expired(); }
    bool expired() const { return _token.expired(); }

private:
    std::weak_ptr<int> _token;
};

// The alive token of a page (or dialog): watch() before awaiting, end() first in the destructor.
class PageLife {
public:
    PageWatch watch() const { return PageWatch(_token); }
    void end() { _token.reset(); }
    bool ended() const { return !_token; }

private:
    std::shared_ptr<int> _token = std::make_shared<int>(0);
};

namespace page_detail {

template <class T>
QCoro::Task<> guarded(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Fire-and-forget: whatever the task wanted to show it has shown already.
    }
}

}  // namespace page_detail

// Runs a task without waiting for it. The task has already started (QCoro tasks run eagerly
// up to their first suspension); this keeps it alive to its end and swallows its failure.
template <class T>
void spawn(QCoro::Task<T> task) {
    page_detail::guarded<T>(std::move(task));
}
