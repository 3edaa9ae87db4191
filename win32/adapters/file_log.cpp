#include "adapters/file_log.h"

#include <algorithm>
#include <utility>

#include "adapters/data_folder.h"
#include "adapters/text.h"

namespace landu::win32 {
namespace {

constexpr wchar_t kFileName[] = L"\\landu.log";
constexpr wchar_t kOldFileName[] = L"\\landu.old.log";
// Much waiting: the writer is woken before its interval is up.
constexpr std::size_t kWakeBytes = 64 * 1024;
constexpr DWORD kWriterStopWaitMs = 2000;
// A new file starts with the UTF-8 byte order mark, so that Notepad on a
// Chinese system reads it as UTF-8 rather than GBK.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::uint64_t kBomBytes = 3;

LogStamp StampNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LogStamp stamp;
  stamp.year = now.wYear;
  stamp.month = now.wMonth;
  stamp.day = now.wDay;
  stamp.hour = now.wHour;
  stamp.minute = now.wMinute;
  stamp.second = now.wSecond;
  stamp.millisecond = now.wMilliseconds;
  stamp.thread = GetCurrentThreadId();
  return stamp;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!WriteFile(file, data, part, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Others may read it, rename it or append to it meanwhile (a second copy of
// the client that is about to end). A link in its place is not followed.
HANDLE OpenForAppend(const std::wstring& path, DWORD disposition, bool* refused) {
  return OpenPlainFile(path, FILE_APPEND_DATA, disposition, refused);
}

}  // namespace

FileLog::FileLog(Options options)
    : options_(std::move(options)),
      path_(options_.folder.empty() ? std::wstring() : options_.folder + kFileName),
      old_path_(options_.folder.empty() ? std::wstring() : options_.folder + kOldFileName),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (wake_) writer_.reset(CreateThread(nullptr, 0, WriterMain, this, 0, nullptr));
}

FileLog::~FileLog() {
  InterlockedExchange(&stopping_, 1);
  if (writer_) {
    SetEvent(wake_.get());
    WaitForSingleObject(writer_.get(), kWriterStopWaitMs);
  }
  Flush();
}

DWORD WINAPI FileLog::WriterMain(void* self) {
  static_cast<FileLog*>(self)->WriterLoop();
  return 0;
}

void FileLog::WriterLoop() {
  while (InterlockedCompareExchange(&stopping_, 0, 0) == 0) {
    WaitForSingleObject(wake_.get(), options_.flush_interval_ms);
    StorePending();
  }
}

void FileLog::Write(std::string_view event) {
  const std::string line = FormatLogLine(StampNow(), event);
  bool wake = false;
  {
    std::lock_guard<SpinningLock> lock(pending_mutex_);
    if (pending_.size() + line.size() > options_.max_pending_bytes) {
      ++dropped_;
      return;
    }
    pending_ += line;
    // Once per fill: waking the writer costs a call into the system.
    wake = pending_.size() >= kWakeBytes && !wake_requested_;
    if (wake) wake_requested_ = true;
  }
  // Without a writer thread the line waits for Flush or the destructor.
  if (wake && writer_) SetEvent(wake_.get());
}

void FileLog::Flush() { StorePending(); }

void FileLog::StorePending() {
  std::lock_guard<std::mutex> file_lock(file_mutex_);
  std::string chunk;
  std::uint64_t dropped = 0;
  {
    std::lock_guard<SpinningLock> lock(pending_mutex_);
    chunk.swap(pending_);
    // Room for a fill, allocated here rather than by a logging thread.
    pending_.reserve(kWakeBytes + 4096);
    dropped = std::exchange(dropped_, 0);
    wake_requested_ = false;
  }
  if (dropped > 0) {
    chunk += FormatLogLine(StampNow(), "log: " + std::to_string(dropped) +
                                           " lines dropped (the file could not keep up)");
  }
  StoreLocked(chunk);
}

void FileLog::WriteAtCrash(std::string_view event) {
  const std::string line = FormatLogLine(StampNow(), event);
  std::unique_lock<std::mutex> file_lock(file_mutex_, std::try_to_lock);
  if (file_lock.owns_lock()) {
    std::string chunk;
    std::unique_lock<SpinningLock> lock(pending_mutex_, std::try_to_lock);
    if (lock.owns_lock()) chunk.swap(pending_);
    chunk += line;
    StoreLocked(chunk);
    return;
  }
  if (path_.empty()) return;
  UniqueHandle<HANDLE, FileTraits> own(OpenForAppend(path_, OPEN_ALWAYS, nullptr));
  if (own) WriteAll(own.get(), line.data(), line.size());
}

// Whole lines only, and never more than the cap in one file: a chunk that
// does not fit is split at a line's end, the file turned over in between.
void FileLog::StoreLocked(const std::string& chunk) {
  if (chunk.empty() || path_.empty()) return;
  std::size_t at = 0;
  while (at < chunk.size()) {
    if (!OpenLocked()) return;  // lost; the client goes on
    const std::uint64_t room =
        file_size_ < options_.max_file_bytes ? options_.max_file_bytes - file_size_ : 0;
    std::size_t take = 0;
    for (std::size_t end = chunk.find('\n', at); end != std::string::npos;
         end = chunk.find('\n', end + 1)) {
      if (end + 1 - at > room) break;
      take = end + 1 - at;
    }
    if (take == 0) {
      const std::size_t line_end = chunk.find('\n', at);
      const std::size_t line = (line_end == std::string::npos ? chunk.size() : line_end + 1) - at;
      if (file_size_ > kBomBytes && line <= options_.max_file_bytes) {
        if (!RotateLocked()) return;
        continue;
      }
      // A line longer than a whole file: its beginning only.
      take = static_cast<std::size_t>(std::min<std::uint64_t>(line, room));
      if (take == 0) {
        at += line;
        continue;
      }
    }
    if (!WriteAll(file_.get(), chunk.data() + at, take)) {
      file_.reset();  // opened afresh for the next lines
      return;
    }
    file_size_ += take;
    at += take;
  }
}

bool FileLog::OpenLocked() {
  if (file_) return true;
  if (last_open_failure_ != 0 &&
      GetTickCount() - last_open_failure_ < options_.reopen_pause_ms) {
    return false;
  }
  const DWORD folder = GetFileAttributesW(options_.folder.c_str());  // of a link itself
  bool refused = IsLink(folder);
  if (folder == INVALID_FILE_ATTRIBUTES) {
    // Gone since the start (or never prepared, in the tests): made again as
    // the client's own, never with what the parent would hand down, and
    // recorded when it is the data folder.
    if (options_.folders) {
      MakeDataFolder(options_.folder, *options_.folders);
    } else {
      SystemFolders().Create(options_.folder, kDataFolderSecurity);
    }
  }
  if (!refused) file_.reset(OpenForAppend(path_, OPEN_ALWAYS, &refused));
  if (refused && !IsLink(folder) && !IsLink(GetFileAttributesW(path_.c_str()))) {
    // A second name of another file where landu.log belongs (planted
    // before the folder was the client's): moved aside, never written nor
    // deleted, so that the log goes on in a file of its own and says so.
    // (A rename moves a name, not the file; a link is left as it is, since
    // Wine would move what it points to.)
    const std::wstring aside = L"landu.log.found-" + StampForName();
    if (MoveFileExW(path_.c_str(), (options_.folder + L"\\" + aside).c_str(), 0)) {
      RefuseLinkLocked(path_, aside);
      file_.reset(OpenForAppend(path_, OPEN_ALWAYS, &refused));
    }
  }
  if (refused) RefuseLinkLocked(IsLink(folder) ? options_.folder : path_);
  LARGE_INTEGER size{};
  if (!file_ || !GetFileSizeEx(file_.get(), &size)) {
    file_.reset();
    last_open_failure_ = GetTickCount() | 1;
    return false;
  }
  last_open_failure_ = 0;
  file_size_ = static_cast<std::uint64_t>(size.QuadPart);
  if (file_size_ == 0 && WriteAll(file_.get(), kUtf8Bom, kBomBytes)) file_size_ = kBomBytes;
  if (!refusal_note_.empty() && WriteAll(file_.get(), refusal_note_.data(), refusal_note_.size())) {
    file_size_ += refusal_note_.size();
    refusal_note_.clear();
  }
  return true;
}

// landu.log becomes landu.old.log, replacing the older one; when the rename
// is refused the full file is deleted instead. False when neither worked:
// the cap holds, and the lines waiting are lost.
//
// Neither is done through a link: the folder and landu.old.log must be what
// they seem (landu.log was opened as itself). A rename replaces a link that
// has the new name, never what it points to, but a folder that became a link
// would carry the rename and the delete elsewhere.
bool FileLog::RotateLocked() {
  file_.reset();
  for (const std::wstring* path : {&options_.folder, &old_path_}) {
    if (IsLink(GetFileAttributesW(path->c_str()))) {
      RefuseLinkLocked(*path);
      return false;
    }
  }
  if (!MoveFileExW(path_.c_str(), old_path_.c_str(), MOVEFILE_REPLACE_EXISTING) &&
      !DeletePlainFile(options_.folder, kFileName + 1)) {
    return false;
  }
  return OpenLocked() && file_size_ <= kBomBytes;
}

void FileLog::RefuseLinkLocked(const std::wstring& path, const std::wstring& moved_as) {
  if (link_refused_) return;
  link_refused_ = true;
  // Stored first thing once a file can be written again.
  refusal_note_ = FormatLogLine(
      StampNow(), "log: " + WideToUtf8(path) + " is a link or has a second name; " +
                      (moved_as.empty() ? std::string("not followed")
                                        : "not followed, moved aside as " + WideToUtf8(moved_as)));
}

}  // namespace landu::win32
