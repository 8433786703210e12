#pragma once
// Callbacks handed to the platform layer (a hotkey, a notification click) run from its event
// handling, where an exception has nowhere to go.
#include <functional>

// `action` wrapped so that it swallows whatever it throws; an empty action does nothing.
std::function<void()> guardedCallback(std::function<void()> action);
