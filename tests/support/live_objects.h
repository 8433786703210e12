#pragma once
// Counts the QObjects alive in the process by class, parentless ones included: a page that
// leaves an object behind at each visit shows here even when nothing points at it any more.
// It listens on QtCore's object hooks (the table debuggers use), for as long as it lives; only
// objects made meanwhile are counted.
#include <QMetaObject>
#include <QObject>
#include <QtGlobal>
#include <mutex>
#include <unordered_set>

// QtCore's hook table (qhooks_p.h, a private header Debian does not ship).
extern quintptr Q_CORE_EXPORT qtHookData[];

class LiveObjects {
public:
    LiveObjects() {
        Q_ASSERT(qtHookData[kQtVersion] >> 8 == QT_VERSION >> 8);
        std::lock_guard lock(state().mutex);
        state().objects.clear();
        _previousAdd = qtHookData[kAddQObject];
        _previousRemove = qtHookData[kRemoveQObject];
        state().chainAdd = reinterpret_cast<Hook>(_previousAdd);
        state().chainRemove = reinterpret_cast<Hook>(_previousRemove);
        qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }

    ~LiveObjects() {
        qtHookData[kAddQObject] = _previousAdd;
        qtHookData[kRemoveQObject] = _previousRemove;
        std::lock_guard lock(state().mutex);
        state().objects.clear();
    }

    LiveObjects(const LiveObjects&) = delete;
    LiveObjects& operator=(const LiveObjects&) = delete;

    // Objects made since this counter began, still alive, of `className` or a subclass.
    int count(const char* className) const {
        std::lock_guard lock(state().mutex);
        int n = 0;
        for (QObject* object : state().objects) n += object->inherits(className) ? 1 : 0;
        return n;
    }

private:
    using Hook = void (*)(QObject*);
    // Positions in the table, as QtCore 6 lays it out.
    static constexpr int kQtVersion = 2;
    static constexpr int kAddQObject = 3;
    static constexpr int kRemoveQObject = 4;

    struct State {
        std::mutex mutex;
        std::unordered_set<QObject*> objects;
        Hook chainAdd = nullptr;
        Hook chainRemove = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }

    // Called from QObject's constructor and destructor, on any thread.
    static void added(QObject* object) {
        {
            std::lock_guard lock(state().mutex);
            state().objects.insert(object);
        }
        if (state().chainAdd) state().chainAdd(object);
    }
    static void removed(QObject* object) {
        {
            std::lock_guard lock(state().mutex);
            state().objects.erase(object);
        }
        if (state().chainRemove) state().chainRemove(object);
    }

    quintptr _previousAdd = 0;
    quintptr _previousRemove = 0;
};
