// Threads the portable core starts: probes that run at the same time.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/ports.h"

namespace landu {

// Runs task(0) to task(count - 1) at the same time, each on a thread that
// `start` gives it, and returns once every one has finished. Without a
// `start`, each runs on a std::thread of its own, joined before returning
// (detached std::threads, which `start` could make, were seen under Wine to
// start late or never). A task runs on the calling thread when no thread can
// be had for it. Exceptions thrown by a task are dropped.
void RunTogether(std::size_t count, const std::function<void(std::size_t)>& task,
                 const StartThreadFunction& start = {});

// Runs `work` on a thread that `start` gives it and returns at once. Without a
// `start`, on a detached std::thread. When no thread can be had, `work` runs
// here before returning. Exceptions thrown by `work` are dropped.
void StartDetached(const StartThreadFunction& start, std::function<void()> work);

}  // namespace landu
