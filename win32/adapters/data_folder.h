// The client's data folder, %ProgramData%\Landu: the diagnostic log and the
// crash dumps, in one place for every account of the machine.
//
// The client runs as administrator; every program of the machine, elevated
// or not, can create folders in %ProgramData%. A folder there that an
// unelevated program made (or left open to others) could hold a junction or a
// link in place of landu.log or crashes\, a file of the user's with a list of
// the user's, or be held open by a handle the user took while the folder was
// theirs, and turn the log's rotation or the pruning of old dumps into a
// move, a delete or a change of access list anywhere, with administrator
// rights. So the folder is the client's own before anything is written there:
// owned by Administrators, with a protected access list (Administrators and
// SYSTEM full control, Users read, nothing inherited), made so at creation.
// A folder found there is judged through one handle opened without following
// links, and used only when the client or the installer made it (owner and
// list closed to others, or the very folder they recorded when they made it)
// and everything in it is theirs too; anything else (another's folder, a
// a file) is never cleaned or changed: it is moved aside under a name that
// says it was found, and a new folder is made. A link in the folder's place
// is neither followed nor moved (Wine renames what a Unix link points to),
// and nothing is stored. Inside, every file is
// opened without following a link (FILE_FLAG_OPEN_REPARSE_POINT), and one
// that is a link, or has a second name, is refused.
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

// The same for a file or folder inside the client's folder, whose list comes
// down from it (so it need not be protected): owned by Administrators, SYSTEM
// or `own_account` (the account the client runs as, a SID in text; an
// elevated administrator's files are its own where the system makes the
// creator the owner, as Server 2003 does), and no one else may do more than
// read. The client's own account is treated like Administrators in the list.
bool IsClosedEntry(const std::wstring& sddl, const std::wstring& own_account);

// What a name of the file system is, seen through a handle opened without
// following a link.
struct FolderFacts {
  DWORD attributes = 0;
  DWORD links = 1;                       // names of the file (hard links)
  std::optional<std::wstring> security;  // owner and list as SDDL, when readable
  std::wstring identity;                 // the volume's serial and the file's index
};

// One entry of a folder (without "." and "..").
struct FolderEntry {
  std::wstring name;
  FolderFacts facts;
};

// The file system as PrepareDataFolder sees it. The real one (SystemFolders)
// works on handles opened without following links; tests give their own,
// since Wine keeps no access lists.
class FolderSystem {
 public:
  virtual ~FolderSystem() = default;
  // CreateDirectoryW with the security descriptor `sddl`: 0, or the error.
  virtual DWORD Create(const std::wstring& path, const wchar_t* sddl) = 0;
  // What has the name `path` (a link is not followed); nullopt when nothing.
  virtual std::optional<FolderFacts> Inspect(const std::wstring& path) = 0;
  // The entries of a folder, each seen without following a link.
  virtual std::vector<FolderEntry> Entries(const std::wstring& folder) = 0;
  // Renames what has the name `path` to `new_name` beside it (never over an
  // existing name, never through a link): 0, or the error.
  virtual DWORD MoveAside(const std::wstring& path, const std::wstring& new_name) = 0;
  // The identity the client or the installer recorded for the folder they
  // made (HKLM\SOFTWARE\LOXA, DataFolder), and recording a new one.
  virtual std::wstring Recorded() = 0;
  virtual void Record(const std::wstring& identity) = 0;
  // The account the process runs as (SID text), empty when unknown.
  virtual std::wstring OwnAccount() = 0;
};

class SystemFolders final : public FolderSystem {
 public:
  DWORD Create(const std::wstring& path, const wchar_t* sddl) override;
  std::optional<FolderFacts> Inspect(const std::wstring& path) override;
  std::vector<FolderEntry> Entries(const std::wstring& folder) override;
  DWORD MoveAside(const std::wstring& path, const std::wstring& new_name) override;
  std::wstring Recorded() override;
  void Record(const std::wstring& identity) override;
  std::wstring OwnAccount() override;
};

// The registry value DataFolder (under HKLM\SOFTWARE\LOXA) names the folder
// the client or the installer made: "<volume serial>-<file index>" in hex.

// How PrepareDataFolder found the folder, and what it did.
struct DataFolderReport {
  enum class State {
    kCreated,     // made now, with the client's security
    kKept,        // there, and the client's own with all it holds
    kMovedAside,  // something else had the name: renamed to `aside`, a new folder made
    kLink,        // the name is a link (junction, symbolic link): neither followed nor moved
    kUnusable,    // could not be made (or what was there not moved): not used
  };
  State state = State::kUnusable;
  std::string found;    // what was found in kMovedAside (or kUnusable): why it was not the client's
  std::wstring aside;   // the name it was given
  DWORD error = 0;

  bool usable() const {
    return state == State::kCreated || state == State::kKept || state == State::kMovedAside;
  }
};

// Makes `folder` the client's own (see above) before anything is written:
// creates it with kDataFolderSecurity, keeps one that the client or the
// installer made and that holds only their files, or moves anything else
// aside as "<name>.found-<stamp>" and makes a new one. An empty path is
// unusable.
DataFolderReport PrepareDataFolder(const std::wstring& folder, FolderSystem& system,
                                   const std::wstring& stamp);
// Makes `folder` anew with kDataFolderSecurity and records its identity as
// the one the client made (DataFolder), so that the next start keeps it: 0,
// or the error of its creation.
DWORD MakeDataFolder(const std::wstring& folder, FolderSystem& system);
DataFolderReport PrepareDataFolder(const std::wstring& folder);

// Why what has the data folder's name is not the client's, or "" when it is:
// a folder closed to others (IsClosedToOthers), or the one whose identity
// the client or the installer recorded when they made it.
std::string WhyNotTheClients(const FolderFacts& facts, const std::wstring& recorded);

// The local time as yyyymmdd-hhmmss, for names of things moved aside.
std::wstring StampForName();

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

// Deletes `name` in `folder` only through a handle opened without following
// a link, and only when that handle is the file meant: a file (not a folder,
// not a link) with this one name, on the folder's volume, and the folder
// itself no link. The delete is made on the handle (FILE_DISPOSITION_INFO),
// never by name. True when it went.
bool DeletePlainFile(const std::wstring& folder, const std::wstring& name);

}  // namespace landu::win32
