; The folders the installer gives the client, and their security.
;
; The client and its uninstaller run as administrator. A folder that a
; standard user may write to (a new folder such as C:\Landu inherits
; "Authenticated Users: Modify" from the drive's root; on XP, Users may create
; files there) would let anyone replace landu.exe or uninstall.exe, or put a
; DLL beside them, and run code as administrator at the next start. So every
; folder the client's files go to gets an explicit, protected access list
; before anything is written there: Administrators and SYSTEM full control,
; Users read and execute, nothing inherited from the parent; the owner is
; Administrators. Folders the installer makes on the way get the same. The
; data folder (%ProgramData%\Landu: the diagnostic log and the crash dumps)
; gets the client's own list (win32/adapters/data_folder.h).
;
; Nothing a user prepared is trusted. A folder found in the install folder's
; place is used only when it and every entry in it are owned by
; Administrators, SYSTEM or the account running the installer and closed to
; everyone else (a user's folder keeps its owner, who may rewrite the list, and
; any handle the user opened before); the client's files in it are deleted
; and created anew, never overwritten in place (an overwrite keeps the old
; file's owner and list, and writes through a hard link). Every check is made
; on a handle opened without following links (FILE_FLAG_OPEN_REPARSE_POINT,
; FILE_FLAG_BACKUP_SEMANTICS for folders), and what is changed is changed on
; that kind of handle: the list with SetKernelObjectSecurity, which sets it on
; that one object and hands nothing down to what the folder holds (unlike
; SetNamedSecurityInfoW and SetSecurityInfo, which propagate inheritable
; entries to existing children, through a hard link as well), a file deleted
; with FILE_DISPOSITION_INFO on its own handle once the handle is seen to be
; that file.
; https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
; https://learn.microsoft.com/windows/win32/api/securitybaseapi/nf-securitybaseapi-setkernelobjectsecurity
; https://learn.microsoft.com/windows/win32/secauthz/automatic-propagation-of-inheritable-aces
; https://learn.microsoft.com/windows/win32/api/fileapi/ns-fileapi-by_handle_file_information
;
; Only the system's routines are used (advapi32, kernel32 and ntdll through
; the System plug-in; Debian's NSIS has no access-control plug-in), all there
; from Windows 2000 on except SetFileInformationByHandle (Vista), which is
; looked up first.

!include LogicLib.nsh
!include FileFunc.nsh

!define INSTALL_FOLDER_SECURITY "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define DATA_FOLDER_SECURITY "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"
!define /ifndef FILE_ATTRIBUTE_DIRECTORY 0x10
!define /ifndef FILE_ATTRIBUTE_REPARSE_POINT 0x400
; SE_FILE_OBJECT; OWNER | DACL | PROTECTED_DACL _SECURITY_INFORMATION.
!define SE_FILE_OBJECT 1
!define OWNER_DACL_PROTECTED 0x80000005
; OWNER | DACL _SECURITY_INFORMATION.
!define OWNER_AND_DACL 5
; CreateFileW: READ_CONTROL | FILE_READ_ATTRIBUTES, and with WRITE_DAC |
; WRITE_OWNER; DELETE | FILE_READ_ATTRIBUTES; the three share modes;
; OPEN_EXISTING; FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT.
!define ACCESS_LOOK 0x20080
!define ACCESS_SECURE 0xE0080
!define ACCESS_DELETE 0x10080
!define SHARE_ALL 7
!define OPEN_EXISTING 3
!define FLAGS_NO_FOLLOW 0x02200000
!define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
; What others than Administrators, SYSTEM and the installer's own account may
; be allowed: reading and executing (FILE_GENERIC_READ, FILE_GENERIC_EXECUTE,
; GENERIC_READ, GENERIC_EXECUTE); this is every other right.
!define RIGHTS_BEYOND_READING 0x5FEDFF56
; SE_DACL_PROTECTED in a descriptor's control.
!define SE_DACL_PROTECTED 0x1000
; The data folder the client or the installer made, by its identity (for file
; systems that keep no lists), under HKLM\SOFTWARE\LOXA
; (win32/adapters/data_folder.h).
!define DATA_FOLDER_VALUE "DataFolder"

; Set by JudgeItem: what the item is, as seen through its handle.
Var /GLOBAL LanduItemAttributes
Var /GLOBAL LanduItemLinks
Var /GLOBAL LanduItemIdentity
; Set by CheckInstallFolder: the folder or entry found open to others.
Var /GLOBAL LanduOpenItem

; ---- the temporary folder of a run as SYSTEM --------------------------------

; A run as SYSTEM (a deployment tool's silent install) has the system's
; temporary folder, %WINDIR%\Temp, where every user may create files and
; folders; NSIS unpacks its plug-ins to a new folder there ($PLUGINSDIR) and
; loads them. Before the first plug-in call, such a run takes a folder of
; its own account's profile instead ($LOCALAPPDATA\Temp: for SYSTEM under
; system32\config\systemprofile), which only that account, SYSTEM and
; Administrators can write. Uses no plug-in itself.
!macro UseAdministratorsTemp
  ${If} $TEMP == "$WINDIR\Temp"
  ${AndIf} $LOCALAPPDATA != ""
  ${AndIf} $LOCALAPPDATA != "$WINDIR\Temp"
    CreateDirectory "$LOCALAPPDATA\Temp"
    ${If} ${FileExists} "$LOCALAPPDATA\Temp\*.*"
      UnsafeStrCpy $TEMP "$LOCALAPPDATA\Temp"
    ${EndIf}
  ${EndIf}
!macroend

; ---- the install folder's rule ----------------------------------------------

; Pushes "" when `folder` may be the client's install folder, else why not:
; it must not exist, or be a plain folder (not a link: its list would be
; written wherever the link points) that is empty or holds an older copy of
; the client (landu.exe, uninstall.exe, THIRD-PARTY-NOTICES.txt) and nothing else, and it must not be a
; drive's root. So C:\, C:\Windows or a folder of the user's documents never
; gets its access list rewritten. The folder and each of its files must also
; be owned by Administrators, SYSTEM or the account running the installer,
; and no one else may do more than read and execute them ("open", with
; LanduOpenItem naming the folder or file); each file must be a plain file
; with one name ("open" too). A folder a user made first fails this (the
; user owns it); the default under Program Files never does.
;   Push "C:\Landu"
;   Call CheckInstallFolder
;   Pop $0   ; "" or the reason
!macro CheckInstallFolder un
Function ${un}CheckInstallFolder
  Exch $0  ; the folder
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $LanduOpenItem ""
  ; "C:\" or "C:": a drive's root.
  StrCpy $1 $0 "" 1
  ${If} $1 == ":"
  ${OrIf} $1 == ":\"
    StrCpy $0 "root"
    Goto done
  ${EndIf}
  Call ${un}OwnAccount
  Pop $4
  Push $0
  Push $4
  Push 0
  Call ${un}JudgeItem
  Pop $1
  ${If} $1 == "missing"
    StrCpy $0 ""  ; not there yet: made by the installer
    Goto done
  ${EndIf}
  ${If} $1 == "link"
    StrCpy $0 "link"
    Goto done
  ${EndIf}
  IntOp $2 $LanduItemAttributes & ${FILE_ATTRIBUTE_DIRECTORY}
  ${If} $2 = 0
    StrCpy $0 "file"
    Goto done
  ${EndIf}
  ${If} $1 != ""
    StrCpy $LanduOpenItem $0
    StrCpy $0 "open"
    Goto done
  ${EndIf}
  ; Every entry must be one of an older copy's (names compare without case),
  ; and closed like the folder.
  StrCpy $3 $0
  FindFirst $1 $2 "$3\*"
  StrCpy $0 ""
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      ${If} $2 != "landu.exe"
      ${AndIf} $2 != "uninstall.exe"
      ${AndIf} $2 != "THIRD-PARTY-NOTICES.txt"
        StrCpy $0 "other files"
        ${Break}
      ${EndIf}
      Push "$3\$2"
      Push $4
      Push 0
      Call ${un}JudgeItem
      Pop $0
      IntOp $5 $LanduItemAttributes & ${FILE_ATTRIBUTE_DIRECTORY}
      ${If} $5 <> 0
      ${OrIf} $LanduItemLinks <> 1
        StrCpy $0 "open"
      ${EndIf}
      ${If} $0 != ""
        StrCpy $LanduOpenItem "$3\$2"
        StrCpy $0 "open"
        ${Break}
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

; ---- giving a folder its security --------------------------------------------

; Sets the owner and the protected access list of an SDDL text on `folder`,
; through a handle opened without following a link that is seen to be a
; folder, and on that folder alone (SetKernelObjectSecurity: nothing is
; handed down to what it holds; the client's files are made anew in it and
; get the list then). Microsoft steers file systems' lists to SetSecurityInfo
; because the low-level call leaves inheritance alone; leaving it alone is
; the point here: SetSecurityInfo would rewrite the list of whatever is in
; the folder by then (a hard link added through a handle opened before),
; and the list given is complete and protected, so nothing is to be
; inherited into the folder itself.
; Pushes 0, or the Windows error.
;   Push "C:\Landu"
;   Push "${INSTALL_FOLDER_SECURITY}"
;   Call SecureFolder
;   Pop $0
!macro SecureFolder un
Function ${un}SecureFolder
  Exch $1  ; the SDDL
  Exch
  Exch $0  ; the folder
  Push $2
  Push $3
  Push $4
  System::Call 'kernel32::CreateFileW(w r0, i ${ACCESS_SECURE}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i ${FLAGS_NO_FOLLOW}, p 0) p.r2 ?e'
  Pop $0
  ${If} $2 <> -1
    System::Alloc 52
    Pop $4
    System::Call 'kernel32::GetFileInformationByHandle(p r2, p r4) i.r3'
    System::Call '*$4(i .r0)'
    System::Free $4
    IntOp $4 $0 & 0x410  ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $3 = 0
    ${OrIf} $4 <> ${FILE_ATTRIBUTE_DIRECTORY}
      StrCpy $0 1920  ; ERROR_CANT_ACCESS_FILE
    ${Else}
      System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r1, i 1, *p .r3, p 0) i.r4 ?e'
      Pop $0
      ${If} $4 <> 0
        System::Call 'advapi32::SetKernelObjectSecurity(p r2, i ${OWNER_AND_DACL}, p r3) i.r4 ?e'
        Pop $0
        ${If} $4 <> 0
          StrCpy $0 0
        ${EndIf}
        System::Call 'kernel32::LocalFree(p r3)'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  ; The answer on the stack, $0 and $1 as they were.
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macroend

; Makes `folder` with the security of an SDDL text, and every missing folder
; above it the same way, so that no folder on the way is left open to users.
; A folder that is there already is given the security too (it passed
; CheckInstallFolder, or is the data folder, see SecureDataFolder). Pushes 0,
; or the Windows error.
;   Push "C:\Apps\Landu"
;   Push "${INSTALL_FOLDER_SECURITY}"
;   Call MakeSecureFolder
;   Pop $0
!macro MakeSecureFolder un
Function ${un}MakeSecureFolder
  Exch $1  ; the SDDL
  Exch
  Exch $0  ; the folder
  Push $2
  Push $3
  Push $4
  System::Call 'kernel32::GetFileAttributesW(w r0) i.r2'
  ${If} $2 <> -1
    Push $0
    Push $1
    Call ${un}SecureFolder
    Pop $0
  ${Else}
    ${GetParent} $0 $2
    ${If} $2 != ""
      System::Call 'kernel32::GetFileAttributesW(w r2) i.r3'
      ${If} $3 = -1
        Push $2
        Push $1
        Call ${un}MakeSecureFolder
        Pop $3
      ${EndIf}
    ${EndIf}
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r1, i 1, *p .r2, p 0) i.r3'
    ; SECURITY_ATTRIBUTES: nLength 12 (32-bit), the descriptor, not inherited.
    System::Call '*(i 12, p r2, i 0) p.r4'
    System::Call 'kernel32::CreateDirectoryW(w r0, p r4) i.r3 ?e'
    Pop $0  ; the error of CreateDirectoryW
    ${If} $3 <> 0
      StrCpy $0 0
    ${EndIf}
    System::Free $4
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macroend

; The data folder ($APPDATA\Landu with SetShellVarContext all, that is
; %ProgramData%\Landu), as the client judges it (win32/adapters/data_folder.h):
; one that the client or the installer made (owned by Administrators or
; SYSTEM with a protected list closed to others, or the very folder recorded
; when it was made, where the file system keeps no lists) is kept, and the
; client judges what it holds at its next start; anything else (a user's
; folder, a file) is neither cleaned nor changed: it is moved aside as
; "Landu.found-<time>" (a rename moves a name; a link put there since the look
; is moved itself, never what it points to) and a new folder is made with
; the client's list, and recorded. A link is left as it is. Pushes 0, or an
; error ("link").
!macro SecureDataFolder un
Function ${un}SecureDataFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push "$APPDATA\Landu"
  Push ""
  Push 1
  Call ${un}JudgeItem
  Pop $0
  ${If} $0 == ""
    StrCpy $0 0
    Goto done
  ${EndIf}
  ; A link is left as it is (the client never uses such a folder either):
  ; Wine would rename what a Unix link points to.
  ${If} $0 == "link"
    Goto done
  ${EndIf}
  ${If} $0 != "missing"
    ReadRegStr $1 HKLM "SOFTWARE\LOXA" "${DATA_FOLDER_VALUE}"
    IntOp $2 $LanduItemAttributes & 0x410
    ${If} $2 = ${FILE_ATTRIBUTE_DIRECTORY}
    ${AndIf} $1 != ""
    ${AndIf} $1 == $LanduItemIdentity
      StrCpy $0 0
      Goto done
    ${EndIf}
    ${GetTime} "" "L" $1 $2 $3 $0 $4 $5 $6
    StrCpy $4 "Landu.found-$3$2$1-$4$5$6"
    System::Call 'kernel32::MoveFileExW(w "$APPDATA\Landu", w "$APPDATA\$4", i 0) i.r0 ?e'
    Pop $1
    ${If} $0 = 0
      StrCpy $0 $1
      Goto done
    ${EndIf}
    DetailPrint "$APPDATA\Landu: moved aside as $4"
  ${EndIf}
  Push "$APPDATA\Landu"
  Push "${DATA_FOLDER_SECURITY}"
  Call ${un}MakeSecureFolder
  Pop $0
  ${If} $0 = 0
    Push "$APPDATA\Landu"
    Push ""
    Push 1
    Call ${un}JudgeItem
    Pop $1
    ${If} $LanduItemIdentity != ""
      WriteRegStr HKLM "SOFTWARE\LOXA" "${DATA_FOLDER_VALUE}" $LanduItemIdentity
    ${EndIf}
  ${EndIf}
  done:
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

; The client's files in the install folder are made anew: the older copy's
; are deleted first (the folder and they were judged by CheckInstallFolder),
; so that no file keeps an owner or a list of its own, or is written through
; a second name. Pushes 0, or 1 when one could not be deleted.
!macro ClearClientFiles un
Function ${un}ClearClientFiles
  Push $0
  StrCpy $0 0
  Delete "$INSTDIR\landu.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  ${If} ${FileExists} "$INSTDIR\landu.exe"
  ${OrIf} ${FileExists} "$INSTDIR\uninstall.exe"
  ${OrIf} ${FileExists} "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd
!macroend

; Removes the client's files from `folder` (landu.log, landu.old.log and the
; dumps in crashes\) through DeletePlainFile, then the folders if empty
; (RMDir removes a junction itself, never what it points to). Nothing else
; there is touched.
;   Push $folder
;   Call RemoveLogFiles
!macro RemoveLogFiles un
Function ${un}RemoveLogFiles
  Exch $0
  Push $1
  Push $2
  FindFirst $1 $2 "$0\crashes\landu-*.dmp"
  ${DoWhile} $2 != ""
    Push "$0\crashes"
    Push $2
    Call ${un}DeletePlainFile
    Pop $2
    FindNext $1 $2
  ${Loop}
  FindClose $1
  RMDir "$0\crashes"
  ${ForEach} $1 1 2 + 1
    ${If} $1 = 1
      StrCpy $2 "landu.log"
    ${Else}
      StrCpy $2 "landu.old.log"
    ${EndIf}
    Push $0
    Push $2
    Call ${un}DeletePlainFile
    Pop $2
  ${Next}
  RMDir "$0"
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; The uninstaller's removal of the log and the dumps from the data folder,
; only when it is the client's (as SecureDataFolder judges it; the record is
; read before the settings go).
!macro RemoveDataFolder un
Function ${un}RemoveDataFolder
  Push $0
  Push $1
  Push $2
  Push "$APPDATA\Landu"
  Push ""
  Push 1
  Call ${un}JudgeItem
  Pop $0
  ReadRegStr $1 HKLM "SOFTWARE\LOXA" "${DATA_FOLDER_VALUE}"
  ${If} $1 == ""
  ${OrIf} $1 != $LanduItemIdentity
    StrCpy $1 $0  ; "" only when closed
  ${Else}
    StrCpy $1 ""  ; the folder that was made and recorded
  ${EndIf}
  IntOp $2 $LanduItemAttributes & 0x410
  ${If} $2 = ${FILE_ATTRIBUTE_DIRECTORY}
  ${AndIf} $1 == ""
    Push "$APPDATA\Landu"
    Call ${un}RemoveLogFiles
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; %LOCALAPPDATA%\Landu of the account running the uninstaller, where versions
; before the data folder kept the log and the dumps: their files go, and the
; folder when nothing else is left in it.
!macro RemoveOldLogFolder un
Function ${un}RemoveOldLogFolder
  Push $0
  Push $1
  Push $2
  SetShellVarContext current
  StrCpy $0 "$LOCALAPPDATA\Landu"
  SetShellVarContext all
  System::Call 'kernel32::GetFileAttributesW(w r0) i.r1'
  IntOp $2 $1 & 0x410
  ${If} $1 <> -1
  ${AndIf} $2 = ${FILE_ATTRIBUTE_DIRECTORY}
    Push $0
    Call ${un}RemoveLogFiles
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; ---- judging what is there, through handles --------------------------------

; Pushes the SID text of the account the installer runs as ("" when unknown).
!macro OwnAccount un
Function ${un}OwnAccount
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 ""
  ; TOKEN_QUERY; TokenUser (1): a TOKEN_USER, whose first member points to
  ; the SID.
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r0) i.r1'
  ${If} $1 <> 0
    System::Alloc 512
    Pop $1
    System::Call 'advapi32::GetTokenInformation(p r0, i 1, p r1, i 512, *i .r2) i.r2'
    ${If} $2 <> 0
      System::Call '*$1(p .r2)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r2, *p .r2) i.r3'
      ${If} $3 <> 0
        System::Call '*$2(&w256 .r3)'
        System::Call 'kernel32::LocalFree(p r2)'
      ${Else}
        StrCpy $3 ""
      ${EndIf}
    ${EndIf}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Exch $3
  Exch
  Pop $2
  Exch
  Pop $1
  Exch
  Pop $0
FunctionEnd
!macroend

; Pushes "" when a security descriptor leaves its object to administrators:
; owned by Administrators, SYSTEM or `own` (a SID text, "" for none), with an
; access list (protected when `protected` is 1) that lets no one else do more
; than read and execute; else "owner" or "list". An entry of a kind it cannot
; judge makes the list open.
;   Push $descriptor
;   Push $own
;   Push 1
;   Call JudgeSecurity
;   Pop $0
!macro JudgeSecurity un
Function ${un}JudgeSecurity
  Exch $2  ; protected
  Exch
  Exch $1  ; own
  Exch 2
  Exch $0  ; the descriptor
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r0, *p .r3, *i .r4) i.r5'
  ${If} $5 = 0
  ${OrIf} $3 = 0
    StrCpy $9 "owner"
    Goto done
  ${EndIf}
  Push $3
  Push $1
  Call ${un}IsTrustedSid
  Pop $4
  ${If} $4 = 0
    StrCpy $9 "owner"
    Goto done
  ${EndIf}
  StrCpy $9 "list"
  System::Call 'advapi32::GetSecurityDescriptorControl(p r0, *i .r3, *i .r4) i.r5'
  IntOp $3 $3 & ${SE_DACL_PROTECTED}
  ${If} $5 = 0
    Goto done
  ${EndIf}
  ${If} $2 = 1
  ${AndIf} $3 = 0
    Goto done
  ${EndIf}
  ; No list, or a null one: everyone may do anything.
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r0, *i .r3, *p .r4, *i .r5) i.r6'
  ${If} $6 = 0
  ${OrIf} $3 = 0
  ${OrIf} $4 = 0
    Goto done
  ${EndIf}
  ; ACL: revision, padding, size, then the number of entries.
  System::Call '*$4(&i1 .r5, &i1 .r6, &i2 .r7, &i2 .r8)'
  StrCpy $5 0
  ${DoWhile} $5 < $8
    System::Call 'advapi32::GetAce(p r4, i r5, *p .r6) i.r7'
    ${If} $7 = 0
      Goto done
    ${EndIf}
    ; ACE_HEADER (type, flags, size), the mask, then the SID.
    System::Call '*$6(&i1 .r7)'
    IntPtrOp $3 $6 + 4
    System::Call '*$3(i .r3)'
    IntOp $5 $5 + 1
    ${If} $7 = 1  ; ACCESS_DENIED_ACE_TYPE: takes away only
      ${Continue}
    ${EndIf}
    ${If} $7 <> 0  ; not ACCESS_ALLOWED_ACE_TYPE: not judged
      Goto done
    ${EndIf}
    IntPtrOp $6 $6 + 8
    Push $6
    Push $1
    Call ${un}IsTrustedSid
    Pop $7
    ${If} $7 = 1
      ${Continue}
    ${EndIf}
    IntOp $3 $3 & ${RIGHTS_BEYOND_READING}
    ${If} $3 <> 0
      Goto done
    ${EndIf}
  ${Loop}
  StrCpy $9 ""
  done:
  StrCpy $0 $9
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  ; The answer on the stack, $0, $1 and $2 as they were.
  Exch $0
  Exch
  Pop $2
  Exch
  Pop $1
FunctionEnd
!macroend

; Pushes 1 when the SID at a pointer is Administrators, SYSTEM or `own`.
!macro IsTrustedSid un
Function ${un}IsTrustedSid
  Exch $1  ; own
  Exch
  Exch $0  ; the SID
  Push $2
  Push $3
  StrCpy $3 0
  System::Call 'advapi32::ConvertSidToStringSidW(p r0, *p .r0) i.r2'
  ${If} $2 <> 0
    System::Call '*$0(&w256 .r2)'
    System::Call 'kernel32::LocalFree(p r0)'
    ${If} $2 == "S-1-5-32-544"
    ${OrIf} $2 == "S-1-5-18"
      StrCpy $3 1
    ${ElseIf} $1 != ""
    ${AndIf} $2 == $1
      StrCpy $3 1
    ${EndIf}
  ${EndIf}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macroend

; Judges what has the name `path` through one handle opened without
; following a link. Pushes "missing", "link", "unreadable" (a list that
; shuts administrators out), or the verdict of JudgeSecurity ("", "owner",
; "list"); sets LanduItemAttributes, LanduItemLinks (names of a file) and
; LanduItemIdentity (volume serial and file index, as the client writes it).
;   Push $path
;   Push $own
;   Push 0     ; 1: the list must be protected
;   Call JudgeItem
;   Pop $0
!macro JudgeItem un
Function ${un}JudgeItem
  Exch $2  ; protected
  Exch
  Exch $1  ; own
  Exch 2
  Exch $0  ; the path
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $LanduItemLinks 1
  StrCpy $LanduItemIdentity ""
  ; Wine shows its Unix links through a handle as what they point to: the
  ; name is asked too.
  System::Call 'kernel32::GetFileAttributesW(w r0) i.r3'
  StrCpy $LanduItemAttributes $3
  ${If} $3 = -1
    StrCpy $7 "missing"
    Goto done
  ${EndIf}
  IntOp $4 $3 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $4 <> 0
    StrCpy $7 "link"
    Goto done
  ${EndIf}
  System::Call 'kernel32::CreateFileW(w r0, i ${ACCESS_LOOK}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i ${FLAGS_NO_FOLLOW}, p 0) p.r3'
  ${If} $3 = -1
    StrCpy $7 "unreadable"
    Goto done
  ${EndIf}
  ; BY_HANDLE_FILE_INFORMATION: attributes, three times, the volume's serial,
  ; the size, the number of links, the file index.
  System::Alloc 52
  Pop $4
  System::Call 'kernel32::GetFileInformationByHandle(p r3, p r4) i.r5'
  ${If} $5 <> 0
    System::Call '*$4(i .r5, l, l, l, i .r6, i, i, i .r7)'
    StrCpy $LanduItemAttributes $5
    StrCpy $LanduItemLinks $7
    System::Call '*$4(i, l, l, l, i, i, i, i, i .r5, i .r7)'
    IntFmt $6 "%08X" $6
    IntFmt $5 "%08X" $5
    IntFmt $7 "%08X" $7
    StrCpy $LanduItemIdentity "$6-$5$7"
  ${EndIf}
  System::Free $4
  IntOp $4 $LanduItemAttributes & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $4 <> 0
    StrCpy $7 "link"
  ${Else}
    System::Call 'advapi32::GetSecurityInfo(p r3, i ${SE_FILE_OBJECT}, i ${OWNER_AND_DACL}, p 0, p 0, p 0, p 0, *p .r4) i.r5'
    ${If} $5 <> 0
      StrCpy $7 "unreadable"
    ${Else}
      Push $4
      Push $1
      Push $2
      Call ${un}JudgeSecurity
      Pop $7
      System::Call 'kernel32::LocalFree(p r4)'
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r3)'
  done:
  StrCpy $0 $7
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Exch $0
  Exch
  Pop $2
  Exch
  Pop $1
FunctionEnd
!macroend

; Deletes `name` in `folder` through a handle opened without following a
; link, once that handle is seen to be the file meant: a file with this one
; name, on the folder's volume, the folder itself no link. The delete is
; made on the handle (FILE_DISPOSITION_INFO; on XP, where kernel32 lacks
; SetFileInformationByHandle, NtSetInformationFile with
; FileDispositionInformation), never by name. Pushes 1 when it went.
; https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-setfileinformationbyhandle
;   Push $folder
;   Push $name
;   Call DeletePlainFile
;   Pop $0
!macro DeletePlainFile un
Function ${un}DeletePlainFile
  Exch $1  ; the name
  Exch
  Exch $0  ; the folder
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $6 0
  System::Call 'kernel32::GetFileAttributesW(w r0) i.r2'
  IntOp $3 $2 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  IntOp $2 $2 & ${FILE_ATTRIBUTE_DIRECTORY}
  ${If} $2 = 0
  ${OrIf} $3 <> 0
    Goto done
  ${EndIf}
  System::Call 'kernel32::GetFileAttributesW(w "$0\$1") i.r2'
  IntOp $3 $2 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $2 = -1
  ${OrIf} $3 <> 0
    Goto done
  ${EndIf}
  System::Alloc 52
  Pop $5
  System::Call 'kernel32::CreateFileW(w r0, i 0x80, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i ${FLAGS_NO_FOLLOW}, p 0) p.r2'
  ${If} $2 = -1
    System::Free $5
    Goto done
  ${EndIf}
  System::Call 'kernel32::GetFileInformationByHandle(p r2, p r5) i.r3'
  System::Call '*$5(i .r3, l, l, l, i .r4)'
  System::Call 'kernel32::CloseHandle(p r2)'
  IntOp $3 $3 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $3 <> 0
    System::Free $5
    Goto done
  ${EndIf}
  ; $4: the folder's volume.
  System::Call 'kernel32::CreateFileW(w "$0\$1", i ${ACCESS_DELETE}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p.r2'
  ${If} $2 = -1
    System::Free $5
    Goto done
  ${EndIf}
  System::Call 'kernel32::GetFileInformationByHandle(p r2, p r5) i.r3'
  ${If} $3 <> 0
    System::Call '*$5(i .r3, l, l, l, i .r1, i, i, i .r0)'
    IntOp $3 $3 & 0x410  ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $3 = 0
    ${AndIf} $0 = 1
    ${AndIf} $1 = $4
      ; FILE_DISPOSITION_INFO { BOOLEAN DeleteFile = TRUE }
      System::Alloc 8
      Pop $3
      System::Call '*$3(&i1 1)'
      System::Call 'kernel32::GetModuleHandleW(w "kernel32.dll") p.r0'
      System::Call 'kernel32::GetProcAddress(p r0, m "SetFileInformationByHandle") p.r0'
      ${If} $0 <> 0
        System::Call 'kernel32::SetFileInformationByHandle(p r2, i 4, p r3, i 1) i.r6'
      ${Else}
        ; IO_STATUS_BLOCK, then FileDispositionInformation (13).
        System::Alloc 16
        Pop $1
        System::Call 'ntdll::NtSetInformationFile(p r2, p r1, p r3, i 1, i 13) i.r0'
        System::Free $1
        ${If} $0 = 0
          StrCpy $6 1
        ${EndIf}
      ${EndIf}
      ${If} $6 <> 0
        StrCpy $6 1
      ${EndIf}
      System::Free $3
    ${EndIf}
  ${EndIf}
  System::Free $5
  System::Call 'kernel32::CloseHandle(p r2)'
  done:
  StrCpy $0 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macroend
