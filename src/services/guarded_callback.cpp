/*
 * Moves the action into a lambda that tests it and catches everything.
 */
#include "services/guarded_callback.h"

std::function<void()> guardedCallback(std::function<void()> action) {
    return [action = std::move(action)] {
        try {
            if (action) action();
        } catch (...) {
        }
    };
}
