// Detached worker threads made with CreateThread.
//
// std::thread in this toolchain goes through winpthreads; under Wine with the
// machine loaded, a detached std::thread was measured to sometimes not start
// within ten seconds (a background result that never came). CreateThread has
// no such layer in between.
#pragma once

#include <functional>

namespace landu::win32 {

// Runs `work` on a new thread of its own. When no thread can be had, runs it
// here before returning, and answers false. Exceptions thrown by `work` are
// dropped: none may leave a thread.
bool StartThread(std::function<void()> work);

}  // namespace landu::win32
