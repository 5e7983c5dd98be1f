#pragma once

#include <functional>

namespace kit::main {

/// True on the thread that runs the application's event loop.
bool isMainThread();

/// Runs fn later on the main thread, from any thread.
void async(std::function<void()> fn);
/// Calls handed over with async that have not finished yet (promise handlers among them):
/// zero once the work queued on the main thread has settled. Any thread.
int queuedCount();

/// Runs fn on the main thread and waits for it; inline when already on the main thread.
/// Never call it from a worker that the main thread may be waiting for.
void sync(const std::function<void()>& fn);

/// Runs fn on the main thread after the given number of seconds (from any thread).
void after(double seconds, std::function<void()> fn);

} // namespace kit::main
