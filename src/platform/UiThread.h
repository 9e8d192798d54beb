#pragma once

#include <functional>

namespace platform {

// True on the thread that runs the application's event loop.
bool IsUiThread();

// Runs `fn` on the UI thread and waits for it to finish (a "sent" message). On the UI thread
// it runs at once.
void RunOnUiThread(const std::function<void()>& fn);

// Queues `fn` to run on the UI thread from its event loop (a "posted" message) and returns.
void PostToUiThread(std::function<void()> fn);

}  // namespace platform
