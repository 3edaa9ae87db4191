; The client's installer. Built by scripts/package.sh, which passes:
;   LANDU_VERSION   the project's version (x.y.z)
;   LANDU_EXE       the Release landu.exe (signed when the build signs)
;   LANDU_ICON      the client's icon
;   LANDU_OUTFILE   where the installer goes
;   LANDU_PRODUCT_NSH  the names of the version resources and the Add/Remove
;                      entry, from cmake/Product.cmake (PRODUCT, PUBLISHER, …)
;   LANDU_PROFILE_NSH  (optional) the operator's profile, checked and turned
;                      into registry writes by installer/check_profile.py
;   LANDU_NOTICES   the third-party notices of landu.exe (installer/notices.py),
;                   installed beside it
;   LANDU_SIGN_SCRIPT  (optional) scripts/sign.sh: the uninstaller and the
;                      installer are signed as makensis writes them
;
; A 32-bit installer for a 32-bit client: on 64-bit Windows both see
; HKLM\SOFTWARE through the same 32-bit view (WOW6432Node) and the
; program folder is the 32-bit one, so what this writes is what the client
; reads.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh
!include Sections.nsh
!include WordFunc.nsh
!addincludedir "${__FILEDIR__}"
!include folders.nsh

!include "${LANDU_PRODUCT_NSH}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Landu"
!define SETTINGS_KEY "SOFTWARE\LOXA"
!define STARTMENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define CLIENT_LINK "${PRODUCT}.lnk"
!define UNINSTALL_LINK "卸载${PRODUCT}.lnk"
!define UNINSTALLER "uninstall.exe"
!define NOTICES_FILE "THIRD-PARTY-NOTICES.txt"
; Where the Add/Remove entry keeps whether the user wanted the desktop
; shortcut (1) or declined it (0), so that an upgrade keeps the choice.
!define DESKTOP_CHOICE "DesktopShortcut"
; The client holds this mutex for its whole life, until its last report is
; sent; its windows' classes tell the login window from the connected one.
; Where the system has private namespaces (Vista and later, not Wine) the
; mutex CLIENT_MUTEX_NAME lives in the namespace CLIENT_NAMESPACE, whose
; boundary is CLIENT_BOUNDARY with the session's number, and the
; Administrators SID; elsewhere it is CLIENT_MUTEX, the session's name.
!define CLIENT_MUTEX "Local\LanduClient.Instance"
!define CLIENT_NAMESPACE "LanduClient"
!define CLIENT_BOUNDARY "LanduClient.Session"
!define CLIENT_MUTEX_NAME "LanduClient.Instance"
!define LOGIN_WINDOW_CLASS "LanduForm1"
!define STATUS_WINDOW_CLASS "LanduForm2"
; How long a client at its login window gets to end after the close request.
!define CLOSE_WAIT_MS 20000
; Exit code of an installer or uninstaller that stopped because the client
; stayed running (a silent run cannot ask the user to disconnect).
!define EXIT_CLIENT_RUNNING 3
; Exit code of an installer that refused its folder (CheckInstallFolder) or
; could not give it its access list; nothing was installed.
!define EXIT_FOLDER_REFUSED 4
; Exit code of a silent installer that found a newer version installed and
; was not told /DOWNGRADE; nothing was installed.
!define EXIT_NEWER_INSTALLED 5
; The system value the client sets at start (L2TP without IPsec). The value
; it held before the first installation is recorded in the Add/Remove entry
; (PROHIBIT_IPSEC_BEFORE: "absent" or the number) and put back at uninstall.
!define RASMAN_KEY "SYSTEM\CurrentControlSet\Services\RasMan\Parameters"
!define PROHIBIT_IPSEC_BEFORE "ProhibitIpSecBefore"

Name "${PRODUCT}"
Caption "${PRODUCT} ${LANDU_VERSION} 安装"
UninstallCaption "${PRODUCT} ${LANDU_VERSION} 卸载"
; NSIS's own Simplified Chinese texts put spaces around the product's name,
; as for a Latin one ("运行 岚渡"); the pages shown here say it without them.
BrandingText "${PRODUCT} ${LANDU_VERSION}"
OutFile "${LANDU_OUTFILE}"
InstallDir "$PROGRAMFILES\Landu"
; An upgrade goes where the older copy is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

; The same values as landu.exe's own resource (win32/app/landu.rc) and the
; Add/Remove entry below.
VIProductVersion "${LANDU_VERSION}.0"
VIFileVersion "${LANDU_VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${SETUP_DESCRIPTION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${LANDU_VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${LANDU_VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=2052 "OriginalFilename" "landu-setup-${LANDU_VERSION}.exe"

; The operator's signature on the uninstaller, as makensis writes it (before
; it is packed), and on the installer itself; a failed signing fails the build.
!ifdef LANDU_SIGN_SCRIPT
  !uninstfinalize 'bash "${LANDU_SIGN_SCRIPT}" "%1" uninstaller "${UNINSTALLER_DESCRIPTION}"' = 0
  !finalize 'bash "${LANDU_SIGN_SCRIPT}" "%1" setup "${SETUP_DESCRIPTION}"' = 0
!endif

!define MUI_ICON "${LANDU_ICON}"
!define MUI_UNICON "${LANDU_ICON}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "确实要退出${PRODUCT}安装程序吗？"
!define MUI_UNABORTWARNING
!define MUI_UNABORTWARNING_TEXT "确实要退出${PRODUCT}卸载程序吗？"

; What the installer found before it began (.onInit): the version installed,
; if any, and what this run is to it, for the pages' texts.
Var InstalledVersion
Var WelcomeText
Var ReadyText
Var DesktopBox
Var RemoveSettingsBox
Var RemoveSettings

!define MUI_WELCOMEPAGE_TITLE "欢迎使用${PRODUCT}安装程序"
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "${PRODUCT}将安装到下列文件夹。要安装到其他文件夹，请点击“浏览”选择。"
!define MUI_PAGE_HEADER_SUBTEXT "选择${PRODUCT}的安装文件夹。"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
Page custom ReadyShow ReadyLeave
!define MUI_PAGE_HEADER_SUBTEXT "正在安装${PRODUCT}，请稍候。"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT}安装完成"
!define MUI_FINISHPAGE_TEXT "${PRODUCT}已安装到这台计算机。$\r$\n$\r$\n点击“完成”关闭安装程序。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\landu.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行${PRODUCT}(&R)"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.ConfirmShow un.ConfirmLeave
!define MUI_PAGE_HEADER_SUBTEXT "正在卸载${PRODUCT}，请稍候。"
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ClientConnected ${LANG_SIMPCHINESE} "${PRODUCT}正在运行并已连接网桥。$\r$\n$\r$\n请先在${PRODUCT}中断开网桥并退出，然后点击“重试”；点击“取消”退出。"
LangString ClientStillRunning ${LANG_SIMPCHINESE} "${PRODUCT}仍在运行。$\r$\n$\r$\n请退出${PRODUCT}，然后点击“重试”；点击“取消”退出。"
LangString ClientWillClose ${LANG_SIMPCHINESE} "${PRODUCT}正在运行，点击“$0”后将被关闭（已连接网桥时，请先断开）。"
LangString FolderRefused ${LANG_SIMPCHINESE} "不能安装到此文件夹：$\r$\n$INSTDIR$\r$\n$\r$\n请选择一个新的空文件夹，或${PRODUCT}原来的安装文件夹。此文件夹中已有其他文件（或它是磁盘的根目录、一个链接），安装程序不会更改它的访问权限。"
LangString NewerInstalled ${LANG_SIMPCHINESE} "这台计算机上已安装较新的${PRODUCT} $InstalledVersion。$\r$\n$\r$\n要改装为较旧的 ${LANDU_VERSION} 吗？较新版本的修正将随之失去。"
LangString FolderNotClosed ${LANG_SIMPCHINESE} "不能安装到此文件夹：$\r$\n$INSTDIR$\r$\n$\r$\n$LanduOpenItem 不归管理员所有，或者其他用户可以更改它（例如由普通用户建立的文件夹）。以管理员身份运行的程序不能放在这里：请选择一个新的文件夹，或先删除此文件夹。"
LangString FilesNotReplaced ${LANG_SIMPCHINESE} "无法删除安装文件夹中原有的${PRODUCT}文件：$\r$\n$INSTDIR$\r$\n$\r$\n安装已停止。"
LangString FolderNotSecured ${LANG_SIMPCHINESE} "无法设置安装文件夹的访问权限：$\r$\n$INSTDIR$\r$\n$\r$\n安装已停止，未安装任何文件。"

; ---- a running client ------------------------------------------------------

; Pushes 1 when a client runs in this session, else 0. Where the client
; makes its mutex in the private namespace, the namespace is opened with the
; same boundary (it exists only while a client holds it). Elsewhere the
; session's name is looked up; a mutex there whose owner is neither
; Administrators, SYSTEM nor this installer's own account was made by another
; program, not by a copy of the client, and counts only when a window of the
; client is shown.
!macro ClientRunning un
Function ${un}ClientRunning
  Push $0  ; the mutex
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 0
  System::Call 'kernel32::GetModuleHandleW(w "ntdll.dll") p.r1'
  System::Call 'kernel32::GetProcAddress(p r1, m "wine_get_version") p.r1'
  System::Call 'kernel32::GetModuleHandleW(w "kernel32.dll") p.r2'
  System::Call 'kernel32::GetProcAddress(p r2, m "CreatePrivateNamespaceW") p.r2'
  ${If} $1 P= 0
  ${AndIf} $2 P<> 0
    System::Call 'kernel32::GetCurrentProcessId() i.r3'
    System::Call 'kernel32::ProcessIdToSessionId(i r3, *i .r3)'
    System::Call 'kernel32::CreateBoundaryDescriptorW(w "${CLIENT_BOUNDARY}$3", i 0) p.r1'
    ${If} $1 P<> 0
      ; WinBuiltinAdministratorsSid (26), into a buffer of SECURITY_MAX_SID_SIZE.
      System::Alloc 68
      Pop $4
      System::Call 'advapi32::CreateWellKnownSid(i 26, p 0, p r4, *i 68) i.r5'
      ${If} $5 <> 0
        System::Call 'kernel32::AddSIDToBoundaryDescriptor(*p r1r1, p r4) i.r5'
      ${EndIf}
      ${If} $5 <> 0
        System::Call 'kernel32::OpenPrivateNamespaceW(p r1, w "${CLIENT_NAMESPACE}") p.r2'
        ${If} $2 P<> 0
          System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${CLIENT_NAMESPACE}\${CLIENT_MUTEX_NAME}") p.r0'
          System::Call 'kernel32::ClosePrivateNamespace(p r2, i 0)'
        ${EndIf}
      ${EndIf}
      System::Free $4
      System::Call 'kernel32::DeleteBoundaryDescriptor(p r1)'
    ${EndIf}
  ${Else}
    ; READ_CONTROL | SYNCHRONIZE: enough to read the owner.
    System::Call 'kernel32::OpenMutexW(i 0x00120000, i 0, w "${CLIENT_MUTEX}") p.r0'
    ${If} $0 P<> 0
      Call ${un}HeldByAStranger
      Pop $1
      ${If} $1 = 1
        FindWindow $2 "${STATUS_WINDOW_CLASS}"
        FindWindow $3 "${LOGIN_WINDOW_CLASS}"
        ${If} $2 = 0
        ${AndIf} $3 = 0
          System::Call 'kernel32::CloseHandle(p r0)'
          StrCpy $0 0
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; With the mutex's handle in $0: pushes 1 when its owner is known and is
; none of Administrators, SYSTEM and this process's own user, else 0.
Function ${un}HeldByAStranger
  Push $1  ; the owner
  Push $2  ; its descriptor
  Push $3
  Push $4
  Push $5  ; the answer
  Push $6  ; the token
  Push $7  ; TOKEN_USER
  StrCpy $5 0
  ; SE_KERNEL_OBJECT (6), OWNER_SECURITY_INFORMATION (1).
  System::Call 'advapi32::GetSecurityInfo(p r0, i 6, i 1, *p .r1, p 0, p 0, p 0, *p .r2) i.r3'
  ${If} $3 = 0
  ${AndIf} $1 P<> 0
    StrCpy $5 1
    ; WinBuiltinAdministratorsSid (26), WinLocalSystemSid (22).
    System::Call 'advapi32::IsWellKnownSid(p r1, i 26) i.r3'
    System::Call 'advapi32::IsWellKnownSid(p r1, i 22) i.r4'
    ${If} $3 <> 0
    ${OrIf} $4 <> 0
      StrCpy $5 0
    ${Else}
      ; TOKEN_QUERY (8); TokenUser (1), whose first field is the SID's address.
      System::Call 'kernel32::GetCurrentProcess() p.r6'
      System::Call 'advapi32::OpenProcessToken(p r6, i 8, *p .r6) i.r4'
      ${If} $4 <> 0
        System::Alloc 256
        Pop $7
        System::Call 'advapi32::GetTokenInformation(p r6, i 1, p r7, i 256, *i .r4) i.r4'
        ${If} $4 <> 0
          System::Call '*$7(p .r4)'
          System::Call 'advapi32::EqualSid(p r1, p r4) i.r4'
          ${If} $4 <> 0
            StrCpy $5 0
          ${EndIf}
        ${EndIf}
        System::Free $7
        System::Call 'kernel32::CloseHandle(p r6)'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
  StrCpy $1 $5
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Exch $1
FunctionEnd
!macroend

; Pushes 1 when the client ended within CLOSE_WAIT_MS, else 0.
!macro WaitForClientEnd un
Function ${un}WaitForClientEnd
  Push $1  ; milliseconds waited
  Push $2
  StrCpy $1 0
  ${Do}
    Call ${un}ClientRunning
    Pop $2
    ${If} $2 = 0
      StrCpy $1 1
      ${Break}
    ${ElseIf} $1 >= ${CLOSE_WAIT_MS}
      StrCpy $1 0
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $1 $1 + 250
  ${Loop}
  Pop $2
  Exch $1
FunctionEnd
!macroend

; Asks a running client to close and waits for it. A client at its login
; window gets the same close request as Alt+F4, which it honours unless it is
; completing a connection. A connected client is never closed from here: the
; user disconnects it (the client then sends its closing reports and ends),
; or the run stops with EXIT_CLIENT_RUNNING.
!macro CloseClient un
Function ${un}CloseClient
  Push $0
  Push $1
  ${Do}
    Call ${un}ClientRunning
    Pop $0
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    FindWindow $1 "${STATUS_WINDOW_CLASS}"
    ${If} $1 = 0
      FindWindow $1 "${LOGIN_WINDOW_CLASS}"
      ${If} $1 <> 0
        System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
      ${EndIf}
      ; Without any window it is sending its closing reports: wait too.
      Call ${un}WaitForClientEnd
      Pop $0
      ${If} $0 = 1
        ${Break}
      ${EndIf}
      FindWindow $1 "${STATUS_WINDOW_CLASS}"
    ${EndIf}
    ${If} $1 <> 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ClientConnected)" /SD IDCANCEL IDRETRY next
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ClientStillRunning)" /SD IDCANCEL IDRETRY next
    ${EndIf}
    SetErrorLevel ${EXIT_CLIENT_RUNNING}
    Quit
    ; The user's retry: look again; a client that is ending gets its time above.
    next:
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend

!insertmacro ClientRunning ""
!insertmacro ClientRunning "un."
!insertmacro WaitForClientEnd ""
!insertmacro WaitForClientEnd "un."
!insertmacro CloseClient ""
!insertmacro CloseClient "un."
!insertmacro CheckInstallFolder ""
!insertmacro SecureFolder ""
!insertmacro MakeSecureFolder ""
!insertmacro SecureDataFolder ""
!insertmacro ClearClientFiles ""
!insertmacro OwnAccount ""
!insertmacro IsTrustedSid ""
!insertmacro JudgeSecurity ""
!insertmacro JudgeItem ""
!insertmacro IsTrustedSid "un."
!insertmacro JudgeSecurity "un."
!insertmacro JudgeItem "un."
!insertmacro DeletePlainFile "un."
!insertmacro RemoveLogFiles "un."
!insertmacro RemoveDataFolder "un."
!insertmacro RemoveOldLogFolder "un."

; ---- install -----------------------------------------------------------------

; The folder the user chose: refused (and the page stays) when it is not one
; the client may have (CheckInstallFolder).
Function DirectoryLeave
  Push $INSTDIR
  Call CheckInstallFolder
  Pop $0
  ${If} $0 == "open"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderNotClosed)"
    Abort
  ${ElseIf} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderRefused)"
    Abort
  ${EndIf}
FunctionEnd

; Stops the installer, before anything was written, with EXIT_FOLDER_REFUSED
; and `message` (a silent run only sets the exit code).
!macro RefuseFolder message
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  SetErrorLevel ${EXIT_FOLDER_REFUSED}
  Quit
!macroend

; The value of ProhibitIpSec before the client first set it: recorded once,
; at the first installation (an upgrade keeps the first record).
Function RecordProhibitIpSec
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${PROHIBIT_IPSEC_BEFORE}"
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ClearErrors
  ReadRegDWORD $0 HKLM "${RASMAN_KEY}" "ProhibitIpSec"
  ${If} ${Errors}
    StrCpy $0 "absent"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${PROHIBIT_IPSEC_BEFORE}" "$0"
FunctionEnd

Section "-${PRODUCT}" SecClient
  SetShellVarContext all
  ; The folder's rule again (the directory page is not shown to a silent run,
  ; and /D= may name any folder), then its access list before any file.
  Push $INSTDIR
  Call CheckInstallFolder
  Pop $0
  ${If} $0 == "open"
    !insertmacro RefuseFolder "$(FolderNotClosed)"
  ${ElseIf} $0 != ""
    !insertmacro RefuseFolder "$(FolderRefused)"
  ${EndIf}
  Push $INSTDIR
  Push "${INSTALL_FOLDER_SECURITY}"
  Call MakeSecureFolder
  Pop $0
  ${If} $0 <> 0
    !insertmacro RefuseFolder "$(FolderNotSecured)"
  ${EndIf}
  ; Nothing can have come in since it was secured, unless it came before:
  ; looked at once more.
  Push $INSTDIR
  Call CheckInstallFolder
  Pop $0
  ${If} $0 == "open"
    !insertmacro RefuseFolder "$(FolderNotClosed)"
  ${ElseIf} $0 != ""
    !insertmacro RefuseFolder "$(FolderRefused)"
  ${EndIf}
  ; The log's and the dumps' folder, as the client makes it.
  Call SecureDataFolder
  Pop $0
  Call RecordProhibitIpSec

  ; Over an older copy the files are deleted and made anew, never
  ; overwritten in place; the user's settings are left as they are.
  Call ClearClientFiles
  Pop $0
  ${If} $0 <> 0
    !insertmacro RefuseFolder "$(FilesNotReplaced)"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=landu.exe" "${LANDU_EXE}"
  File "/oname=${NOTICES_FILE}" "${LANDU_NOTICES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

!ifdef LANDU_PROFILE_NSH
  ; The operator's service profile: only the values its file names.
  !include "${LANDU_PROFILE_NSH}"
  !insertmacro LanduWriteProfile
!endif

  CreateDirectory "${STARTMENU_FOLDER}"
  CreateShortcut "${STARTMENU_FOLDER}\${CLIENT_LINK}" "$INSTDIR\landu.exe" "" "$INSTDIR\landu.exe" 0
  CreateShortcut "${STARTMENU_FOLDER}\${UNINSTALL_LINK}" "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${LANDU_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\landu.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The operator's web site (the client opens its home and help pages there).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "http://${WEB_HOST}/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "http://${WEB_HOST}/help.asp"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "${CLIENT_DESCRIPTION}。第三方许可声明：安装文件夹中的 ${NOTICES_FILE}"
SectionEnd

Section "桌面快捷方式" SecDesktop
  SetShellVarContext all
  CreateShortcut "$DESKTOP\${CLIENT_LINK}" "$INSTDIR\landu.exe" "" "$INSTDIR\landu.exe" 0
SectionEnd

Section "-size"
  SetShellVarContext all
  ; Not chosen this time: an older copy's desktop shortcut goes too. The
  ; choice is kept for the next upgrade.
  ${If} ${SectionIsSelected} ${SecDesktop}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${DESKTOP_CHOICE}" 1
  ${Else}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${DESKTOP_CHOICE}" 0
    Delete "$DESKTOP\${CLIENT_LINK}"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Functions that name the sections come after them.

Function .onInit
  !insertmacro UseAdministratorsTemp
  ; The 32-bit view, where the 32-bit client reads its settings (named here
  ; so that no later change of defaults moves them apart).
  SetRegView 32
  ClearErrors
  ReadRegStr $InstalledVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  StrCpy $WelcomeText "本向导将在这台计算机上安装${PRODUCT} ${LANDU_VERSION}。$\r$\n$\r$\n点击“下一步”继续。"
  StrCpy $ReadyText "将安装${PRODUCT} ${LANDU_VERSION}。"
  ${If} $InstalledVersion != ""
    ; 0 the same, 1 this one newer, 2 the installed one newer.
    ${VersionCompare} "${LANDU_VERSION}" "$InstalledVersion" $0
    ${If} $0 = 2
      ; A downgrade loses the newer version's fixes: asked first; a silent
      ; run goes ahead only when told /DOWNGRADE.
      ${GetParameters} $1
      ClearErrors
      ${GetOptions} $1 "/DOWNGRADE" $2
      ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(NewerInstalled)" /SD IDNO IDYES downgrade
        SetErrorLevel ${EXIT_NEWER_INSTALLED}
        Quit
        downgrade:
      ${EndIf}
      StrCpy $WelcomeText "这台计算机上已安装较新的${PRODUCT} $InstalledVersion，本向导将把它改装为较旧的 ${LANDU_VERSION}。$\r$\n$\r$\n您的账号、选项和服务设置将保留。点击“下一步”继续。"
      StrCpy $ReadyText "将把${PRODUCT} $InstalledVersion 改装为较旧的 ${LANDU_VERSION}。"
    ${ElseIf} $0 = 1
      StrCpy $WelcomeText "本向导将把这台计算机上的${PRODUCT} $InstalledVersion 升级到 ${LANDU_VERSION}。$\r$\n$\r$\n您的账号、选项和服务设置将保留。点击“下一步”继续。"
      StrCpy $ReadyText "将把${PRODUCT} $InstalledVersion 升级到 ${LANDU_VERSION}。"
    ${Else}
      StrCpy $WelcomeText "这台计算机上已安装${PRODUCT} ${LANDU_VERSION}，本向导将重新安装它。$\r$\n$\r$\n您的账号、选项和服务设置将保留。点击“下一步”继续。"
      StrCpy $ReadyText "将重新安装${PRODUCT} ${LANDU_VERSION}。"
    ${EndIf}
  ${EndIf}
  ; The desktop shortcut as the user chose it last time (a new installation
  ; offers it).
  ClearErrors
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${DESKTOP_CHOICE}"
  ${IfNot} ${Errors}
  ${AndIf} $0 = 0
    !insertmacro UnselectSection ${SecDesktop}
  ${EndIf}
  ; Nothing is closed before the user agrees: a silent run has agreed by
  ; being started; an interactive one closes the client once 安装 is pressed
  ; (ReadyLeave).
  ${If} ${Silent}
    Call CloseClient
  ${EndIf}
FunctionEnd

; The last page before the installation: what will happen, the desktop
; shortcut, and, when the client runs, that it will be closed.
Function ReadyShow
  !insertmacro MUI_HEADER_TEXT "准备安装" "点击“安装”开始安装${PRODUCT}。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "$ReadyText$\r$\n安装文件夹：$INSTDIR"
  Pop $0
  ${NSD_CreateCheckbox} 0 34u 100% 12u "在桌面上创建${PRODUCT}的快捷方式(&D)"
  Pop $DesktopBox
  ${If} ${SectionIsSelected} ${SecDesktop}
    ${NSD_Check} $DesktopBox
  ${EndIf}
  Call ClientRunning
  Pop $1
  ${If} $1 = 1
    StrCpy $0 "安装"
    ${NSD_CreateLabel} 0 56u 100% 24u "$(ClientWillClose)"
    Pop $0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ReadyLeave
  ${NSD_GetState} $DesktopBox $0
  ${If} $0 = ${BST_CHECKED}
    !insertmacro SelectSection ${SecDesktop}
  ${Else}
    !insertmacro UnselectSection ${SecDesktop}
  ${EndIf}
  ; The user pressed 安装: now the running client is closed.
  Call CloseClient
FunctionEnd

; ---- uninstall -------------------------------------------------------------

; ProhibitIpSec back to what it was before the client's first start, unless
; someone changed it since (the client only ever sets 1).
Function un.RestoreProhibitIpSec
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${PROHIBIT_IPSEC_BEFORE}"
  ${If} ${Errors}
  ${OrIf} $0 == "1"
    Return
  ${EndIf}
  ClearErrors
  ReadRegDWORD $1 HKLM "${RASMAN_KEY}" "ProhibitIpSec"
  ${If} ${Errors}
  ${OrIf} $1 <> 1
    Return
  ${EndIf}
  ${If} $0 == "absent"
    DeleteRegValue HKLM "${RASMAN_KEY}" "ProhibitIpSec"
  ${Else}
    WriteRegDWORD HKLM "${RASMAN_KEY}" "ProhibitIpSec" $0
  ${EndIf}
FunctionEnd

Section "-un.${PRODUCT}"
  SetShellVarContext all
  Call un.RestoreProhibitIpSec
  Call un.RemoveOldLogFolder
  Delete "$INSTDIR\landu.exe"
  Delete "$INSTDIR\${NOTICES_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: the folder may be one the user chose, with files of theirs.
  RMDir "$INSTDIR"
  Delete "${STARTMENU_FOLDER}\${CLIENT_LINK}"
  Delete "${STARTMENU_FOLDER}\${UNINSTALL_LINK}"
  RMDir "${STARTMENU_FOLDER}"
  Delete "$DESKTOP\${CLIENT_LINK}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked; a silent uninstall keeps the settings, the log and the
; crash dumps.
Section /o "un.删除用户设置（账号、记住的密码、选项和服务设置，以及诊断日志和崩溃转储）" SecUnSettings
  SetShellVarContext all
  ; The client's own files only, never recursively, and each through a
  ; handle seen to be that file; only from the folder the client or the
  ; installer made (its record is in the settings).
  Call un.RemoveDataFolder
  DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd

Function un.onInit
  !insertmacro UseAdministratorsTemp
  SetRegView 32
  ; As the installer: a silent run closes the client now, an interactive
  ; one once 卸载 is pressed (un.ConfirmLeave).
  ${If} ${Silent}
    Call un.CloseClient
  ${EndIf}
FunctionEnd

; The one page before the uninstallation: the folder, the choice to remove
; the settings (and with them the log and the crash dumps), and, when the
; client runs, that it will be closed.
Function un.ConfirmShow
  !insertmacro MUI_HEADER_TEXT "卸载${PRODUCT}" "从这台计算机上删除${PRODUCT}。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "将从下列文件夹中删除${PRODUCT}，点击“卸载”开始：$\r$\n$INSTDIR"
  Pop $0
  ${NSD_CreateCheckbox} 0 34u 100% 12u "同时删除用户设置(&R)"
  Pop $RemoveSettingsBox
  ${If} $RemoveSettings = 1
    ${NSD_Check} $RemoveSettingsBox
  ${EndIf}
  ${NSD_CreateLabel} 12u 47u -12u 20u "账号、记住的密码、选项和服务设置，以及诊断日志和崩溃转储。不勾选时它们将保留，重新安装后仍可使用。"
  Pop $0
  Call un.ClientRunning
  Pop $1
  ${If} $1 = 1
    StrCpy $0 "卸载"
    ${NSD_CreateLabel} 0 76u 100% 24u "$(ClientWillClose)"
    Pop $0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.ConfirmLeave
  ${NSD_GetState} $RemoveSettingsBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $RemoveSettings 1
    !insertmacro SelectSection ${SecUnSettings}
  ${Else}
    StrCpy $RemoveSettings 0
    !insertmacro UnselectSection ${SecUnSettings}
  ${EndIf}
  ; The user pressed 卸载: now the running client is closed.
  Call un.CloseClient
FunctionEnd
