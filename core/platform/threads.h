// Threads the portable core starts: probes that run at the same time.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/ports.h"

namespace landu {

// StartThreadFunction over a detached std::thread.
void StartStdThread(std::function<void()> work);

// Runs task(0) to task(count - 1) at the same time, each on a thread that
// `start` gives it, and returns once every one has finished. Exceptions
// thrown by a task are dropped.
void RunTogether(std::size_t count, const std::function<void(std::size_t)>& task,
                 const StartThreadFunction& start = StartStdThread);

}  // namespace landu
