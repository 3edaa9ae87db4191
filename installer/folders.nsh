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
; Only the system's routines are used (advapi32 and kernel32 through the
; System plug-in; Debian's NSIS has no access-control plug-in):
;   ConvertStringSecurityDescriptorToSecurityDescriptorW, CreateDirectoryW,
;   SetNamedSecurityInfoW (OWNER, DACL and PROTECTED_DACL), all there from
;   Windows 2000 on.
; https://learn.microsoft.com/windows/win32/api/aclapi/nf-aclapi-setnamedsecurityinfow

!include LogicLib.nsh
!include FileFunc.nsh

!define INSTALL_FOLDER_SECURITY "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define DATA_FOLDER_SECURITY "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"
!define /ifndef FILE_ATTRIBUTE_DIRECTORY 0x10
!define /ifndef FILE_ATTRIBUTE_REPARSE_POINT 0x400
; SE_FILE_OBJECT; OWNER | DACL | PROTECTED_DACL _SECURITY_INFORMATION.
!define SE_FILE_OBJECT 1
!define OWNER_DACL_PROTECTED 0x80000005

; ---- the install folder's rule ----------------------------------------------

; Pushes "" when `folder` may be the client's install folder, else why not:
; it must not exist, or be a plain folder (not a link: its list would be
; written wherever the link points) that is empty or holds an older copy of
; the client (landu.exe, uninstall.exe, THIRD-PARTY-NOTICES.txt) and nothing else, and it must not be a
; drive's root. So C:\, C:\Windows or a folder of the user's documents never
; gets its access list rewritten.
;   Push "C:\Landu"
;   Call CheckInstallFolder
;   Pop $0   ; "" or the reason
!macro CheckInstallFolder un
Function ${un}CheckInstallFolder
  Exch $0  ; the folder
  Push $1
  Push $2
  ; "C:\" or "C:": a drive's root.
  StrCpy $1 $0 "" 1
  ${If} $1 == ":"
  ${OrIf} $1 == ":\"
    StrCpy $0 "root"
    Goto done
  ${EndIf}
  System::Call 'kernel32::GetFileAttributesW(w r0) i.r1'
  ${If} $1 = -1
    StrCpy $0 ""  ; not there yet: made by the installer
    Goto done
  ${EndIf}
  IntOp $2 $1 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${If} $2 <> 0
    StrCpy $0 "link"
    Goto done
  ${EndIf}
  IntOp $2 $1 & ${FILE_ATTRIBUTE_DIRECTORY}
  ${If} $2 = 0
    StrCpy $0 "file"
    Goto done
  ${EndIf}
  ; Every entry must be one of an older copy's (names compare without case).
  FindFirst $1 $2 "$0\*"
  StrCpy $0 ""
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
    ${AndIf} $2 != "landu.exe"
    ${AndIf} $2 != "uninstall.exe"
    ${AndIf} $2 != "THIRD-PARTY-NOTICES.txt"
      StrCpy $0 "other files"
      ${Break}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  done:
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

; ---- giving a folder its security --------------------------------------------

; Sets the owner and the protected access list of an SDDL text on `folder`.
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
  Push $5
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r1, i 1, *p .r2, p 0) i.r3'
  ${If} $3 = 0
    System::Call 'kernel32::GetLastError() i.r0'
  ${Else}
    System::Call 'advapi32::GetSecurityDescriptorOwner(p r2, *p .r3, *i .r5)'
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r2, *i .r5, *p .r4, *i .r5)'
    System::Call 'advapi32::SetNamedSecurityInfoW(w r0, i ${SE_FILE_OBJECT}, i ${OWNER_DACL_PROTECTED}, p r3, p 0, p r4, p 0) i.r0'
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
  Pop $5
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
; %ProgramData%\Landu): made as the client makes it, or an existing one
; taken back (owner and list reset), unless it is a link, which is left as it
; is (the client never uses such a folder either). Pushes 0, or an error.
!macro SecureDataFolder un
Function ${un}SecureDataFolder
  Push $0
  Push $1
  System::Call 'kernel32::GetFileAttributesW(w "$APPDATA\Landu") i.r0'
  ${If} $0 <> -1
    IntOp $1 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
    ${If} $1 <> 0
      StrCpy $0 "link"
      Goto done
    ${EndIf}
  ${EndIf}
  Push "$APPDATA\Landu"
  Push "${DATA_FOLDER_SECURITY}"
  Call ${un}MakeSecureFolder
  Pop $0
  done:
  Pop $1
  Exch $0
FunctionEnd
!macroend
