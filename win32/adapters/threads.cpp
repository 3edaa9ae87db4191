/*
 * Runs work on detached CreateThread threads: StartThread moves the function onto the heap and
 * hands its pointer to ThreadMain, which takes ownership and frees it once the work ends.
 */
#include "adapters/threads.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "platform/log.h"

namespace landu::win32 {
namespace {

void RunDroppingExceptions(const std::function<void()>& work) {
  try {
    if (work) work();
  } catch (...) {
  }
}

DWORD WINAPI ThreadMain(void* parameter) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  RunDroppingExceptions(*work);
  return 0;
}

}  // namespace

bool StartThread(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, ThreadMain, owned.get(), 0, nullptr);
  if (thread == nullptr) {
    Log("thread: none could be made (error ", GetLastError(), "): the work runs here");
    // With no thread to be had, the caller runs the work itself, still swallowing its exceptions.
    RunDroppingExceptions(*owned);
    return false;
  }
  owned.release();  // the thread owns it now
  CloseHandle(thread);
  return true;
}

}  // namespace landu::win32
