// The diagnostic log's file on Windows: landu.log in the client's data folder
// (%ProgramData%\Landu, adapters/data_folder.h), UTF-8, one line per event
// with the local time, milliseconds and the thread.
//
// Write only appends to a buffer in memory; a writer thread of the log's own
// stores it every quarter second (at once when much is waiting), so that no
// window thread waits on the disk. Two files of at most 1 MB: when landu.log
// is full it becomes landu.old.log (replacing the older one) and a new
// landu.log begins. A log that cannot be written loses lines, never stops
// the client. No file is followed through a link: landu.log and
// landu.old.log are opened as themselves, and refused (once said in the log)
// when they are links or have a second name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "adapters/handles.h"
#include "platform/log.h"

namespace landu::win32 {

class FolderSystem;

// A critical section that spins a moment before it sleeps: the writer thread
// holds the waiting lines' lock only to take them, and a logging thread that
// found it held would otherwise sleep and wait for the scheduler to wake it.
class SpinningLock {
 public:
  SpinningLock() { InitializeCriticalSectionAndSpinCount(&section_, 4000); }
  ~SpinningLock() { DeleteCriticalSection(&section_); }
  SpinningLock(const SpinningLock&) = delete;
  SpinningLock& operator=(const SpinningLock&) = delete;
  void lock() { EnterCriticalSection(&section_); }
  // Never recursive: the crash handler must not take the lines from under a
  // Write that the crashed thread itself was in.
  bool try_lock() {
    if (!TryEnterCriticalSection(&section_)) return false;
    if (section_.RecursionCount == 1) return true;
    LeaveCriticalSection(&section_);
    return false;
  }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class FileLog final : public LogSink {
 public:
  static constexpr std::uint32_t kMaxFileBytes = 1024 * 1024;

  struct Options {
    // Made when missing, with the data folder's security; empty: nothing is
    // stored.
    std::wstring folder;
    std::uint32_t max_file_bytes = kMaxFileBytes;
    DWORD flush_interval_ms = 250;
    // Lines waiting beyond this are dropped (and counted in the next line
    // stored): a stuck disk must not let the buffer grow without end.
    std::size_t max_pending_bytes = 256 * 1024;
    // After a failed open, the next try waits this long (a missing folder on
    // a full disk is not tried for every line).
    DWORD reopen_pause_ms = 5000;
    // The data folder's file system, when `folder` is the data folder: a
    // folder gone since the start is made again and recorded as the
    // client's through it (MakeDataFolder), so that the next start keeps
    // it. Without it (a log of its own folder), it is made with the same
    // security and not recorded.
    FolderSystem* folders = nullptr;
  };

  explicit FileLog(Options options);
  // Stores what is waiting; waits up to two seconds for the writer thread.
  ~FileLog() override;
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  void Write(std::string_view event) override;
  // Stores everything written so far, on the calling thread.
  void Flush() override;
  // From the crash handler, on the thread that crashed: stores the waiting
  // lines and this event at once, without waiting on a lock that the crashed
  // thread itself may hold (the event alone is then stored, through a handle
  // of its own).
  void WriteAtCrash(std::string_view event);

  const std::wstring& path() const { return path_; }          // landu.log
  const std::wstring& old_path() const { return old_path_; }  // landu.old.log

 private:
  static DWORD WINAPI WriterMain(void* self);
  void WriterLoop();
  // Takes what is waiting and stores it. Holds file_mutex_.
  void StorePending();
  void StoreLocked(const std::string& chunk);
  bool OpenLocked();
  bool RotateLocked();
  // Says once that a file was not followed through a link (and the name it
  // was moved aside as, when it was).
  void RefuseLinkLocked(const std::wstring& path, const std::wstring& moved_as = {});

  const Options options_;
  const std::wstring path_;
  const std::wstring old_path_;

  SpinningLock pending_mutex_;
  std::string pending_;        // guarded by pending_mutex_
  std::uint64_t dropped_ = 0;  // guarded by pending_mutex_
  bool wake_requested_ = false;  // guarded by pending_mutex_

  std::mutex file_mutex_;
  struct FileTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
  };
  UniqueHandle<HANDLE, FileTraits> file_;  // guarded by file_mutex_
  std::uint64_t file_size_ = 0;            // guarded by file_mutex_
  DWORD last_open_failure_ = 0;            // tick of the last failed open, 0 when none
  bool link_refused_ = false;              // guarded by file_mutex_
  std::string refusal_note_;               // the line that says so, until stored

  UniqueKernelHandle wake_;
  UniqueKernelHandle writer_;
  volatile LONG stopping_ = 0;
};

}  // namespace landu::win32
