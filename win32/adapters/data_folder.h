// The client's data folder, %ProgramData%\Landu: the diagnostic log and the
// crash dumps, in one place for every account of the machine.
//
// The client runs as administrator; every program of the machine, elevated
// or not, can create folders in %ProgramData%. A folder there that an
// unelevated program made (or left open to others) could hold a junction or a
// link in place of landu.log or crashes\, and turn the log's rotation or the
// pruning of old dumps into a move or a delete anywhere, with administrator
// rights. So the folder is the client's own before anything is written there:
// owned by Administrators, with a protected access list (Administrators and
// SYSTEM full control, Users read, nothing inherited), made so at creation;
// an existing folder that is owned by someone else or open to more is taken
// back (owner and access list reset) and cleared of links, and a folder that
// is itself a link is never used. Inside it every file is opened without
// following a link (FILE_FLAG_OPEN_REPARSE_POINT), and one that is a link, or
// has a second name, is refused.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace landu::win32 {

// The folder's security: owner Administrators; Administrators and SYSTEM full
// control, Users (and so every account) read; protected ("P"), so that none of
// %ProgramData%'s entries (CREATOR OWNER full control, Users may create
// folders and files) are inherited. "OICI": files and folders made inside get
// the same. The installer gives the folder the same list (installer/landu.nsi).
inline constexpr wchar_t kDataFolderSecurity[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

// %ProgramData%\Landu (SHGetFolderPathW, CSIDL_COMMON_APPDATA; on XP
// "All Users\Application Data\Landu"); empty when the system names no such
// folder.
std::wstring DataFolder();

// True when a security descriptor (in SDDL) leaves a folder to the client:
// owned by Administrators or SYSTEM, with an access list that inherits nothing
// and lets no one else do more than read, list and traverse. An access list
// the client cannot judge (an entry of another kind) is not closed.
bool IsClosedToOthers(const std::wstring& sddl);

// What a folder entry is, as seen without following links.
struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD links = 1;  // names of the file (hard links)
};

// The file system as PrepareDataFolder sees it. The real one (SystemFolders)
// works on handles opened without following links; tests give their own,
// since Wine keeps no access lists.
class FolderSystem {
 public:
  virtual ~FolderSystem() = default;
  // CreateDirectoryW with the security descriptor `sddl`: 0, or the error.
  virtual DWORD Create(const std::wstring& path, const wchar_t* sddl) = 0;
  // The attributes of `path` itself (a link is not followed), and its owner
  // and access list as SDDL when they can be read; nullopt when nothing is
  // there.
  struct Facts {
    DWORD attributes = 0;
    std::optional<std::wstring> security;
  };
  virtual std::optional<Facts> Inspect(const std::wstring& path) = 0;
  // Sets the owner and the protected access list of `sddl` on the folder at
  // `path`, which must not be a link: 0, or the error.
  virtual DWORD TakeBack(const std::wstring& path, const wchar_t* sddl) = 0;
  // The entries of a folder (without "." and "..").
  virtual std::vector<FolderEntry> Entries(const std::wstring& folder) = 0;
  // Removes one entry: a link itself (never what it points to), or a file.
  virtual bool Remove(const std::wstring& path, const FolderEntry& entry) = 0;
};

class SystemFolders final : public FolderSystem {
 public:
  DWORD Create(const std::wstring& path, const wchar_t* sddl) override;
  std::optional<Facts> Inspect(const std::wstring& path) override;
  DWORD TakeBack(const std::wstring& path, const wchar_t* sddl) override;
  std::vector<FolderEntry> Entries(const std::wstring& folder) override;
  bool Remove(const std::wstring& path, const FolderEntry& entry) override;
};

// How PrepareDataFolder found the folder, and what it did.
struct DataFolderReport {
  enum class State {
    kCreated,     // made now, with the client's security
    kKept,        // there, and already the client's own
    kTakenBack,   // there with another owner or an open list: reset
    kLink,        // the folder itself is a link (junction, symbolic link): not used
    kNotAFolder,  // a file has its name: not used
    kUnusable,    // could not be made or taken back: not used
  };
  State state = State::kUnusable;
  std::wstring before;  // the security found, as SDDL (kTakenBack)
  int links_removed = 0;
  DWORD error = 0;

  bool usable() const {
    return state == State::kCreated || state == State::kKept || state == State::kTakenBack;
  }
};

// Makes `folder` the client's own (see above) before anything is written:
// creates it with kDataFolderSecurity, or takes an existing one back and
// removes the links found in it and in its crashes\ folder. An empty path is
// unusable.
DataFolderReport PrepareDataFolder(const std::wstring& folder, FolderSystem& system);
DataFolderReport PrepareDataFolder(const std::wstring& folder);

// The report as one line of the log ("" when there is nothing to tell: a
// folder made now or found as it should be).
std::string DescribeDataFolder(const std::wstring& folder, const DataFolderReport& report);

// True for the attributes of a reparse point (a junction, a symbolic link, a
// mount point): the diagnostics never follow one.
inline bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Opens a file of the data folder without following a link: nullptr-like
// INVALID_HANDLE_VALUE when it cannot be opened, or when what has the name is
// a link, a folder, or a file with more than one name (a hard link made to
// another file); `refused` then says so.
HANDLE OpenPlainFile(const std::wstring& path, DWORD access, DWORD disposition, bool* refused);

}  // namespace landu::win32
