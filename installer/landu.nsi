; The client's installer. Built by scripts/package.sh, which passes:
;   LANDU_VERSION   the project's version (x.y.z)
;   LANDU_EXE       the Release landu.exe
;   LANDU_ICON      the client's icon
;   LANDU_OUTFILE   where the installer goes
;   LANDU_PROFILE_NSH  (optional) the operator's profile, checked and turned
;                      into registry writes by installer/check_profile.py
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

!define PRODUCT "岚渡"
!define PUBLISHER "LOXA"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Landu"
!define SETTINGS_KEY "SOFTWARE\LOXA"
!define STARTMENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define CLIENT_LINK "${PRODUCT}.lnk"
!define UNINSTALL_LINK "卸载${PRODUCT}.lnk"
!define UNINSTALLER "uninstall.exe"
; The client holds this mutex for its whole life, until its last report is
; sent; its windows' classes tell the login window from the connected one.
!define CLIENT_MUTEX "Local\LanduClient.Instance"
!define LOGIN_WINDOW_CLASS "LanduForm1"
!define STATUS_WINDOW_CLASS "LanduForm2"
; How long a client at its login window gets to end after the close request.
!define CLOSE_WAIT_MS 20000
; Exit code of an installer or uninstaller that stopped because the client
; stayed running (a silent run cannot ask the user to disconnect).
!define EXIT_CLIENT_RUNNING 3

Name "${PRODUCT}"
Caption "${PRODUCT} ${LANDU_VERSION} 安装"
UninstallCaption "${PRODUCT} ${LANDU_VERSION} 卸载"
BrandingText "${PRODUCT} ${LANDU_VERSION}"
OutFile "${LANDU_OUTFILE}"
InstallDir "$PROGRAMFILES\Landu"
; An upgrade goes where the older copy is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${LANDU_VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${LANDU_VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${LANDU_VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${LANDU_ICON}"
!define MUI_UNICON "${LANDU_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\landu.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ClientConnected ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行并已连接网桥。$\r$\n$\r$\n请先在 ${PRODUCT} 中断开网桥并退出，然后点击“重试”；点击“取消”退出。"
LangString ClientStillRunning ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行。$\r$\n$\r$\n请退出 ${PRODUCT}，然后点击“重试”；点击“取消”退出。"

; ---- a running client ------------------------------------------------------

; Pushes 1 when a client runs in this session, else 0.
!macro ClientRunning un
Function ${un}ClientRunning
  Push $0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${CLIENT_MUTEX}") p.r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Exch $0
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

; ---- install -----------------------------------------------------------------

Function .onInit
  ; The 32-bit view, where the 32-bit client reads its settings (named here
  ; so that no later change of defaults moves them apart).
  SetRegView 32
  Call CloseClient
FunctionEnd

Section "-${PRODUCT}" SecClient
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ; Over an older copy the files are replaced in place; the user's settings
  ; are left as they are.
  File "/oname=landu.exe" "${LANDU_EXE}"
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
SectionEnd

Section "桌面快捷方式" SecDesktop
  SetShellVarContext all
  CreateShortcut "$DESKTOP\${CLIENT_LINK}" "$INSTDIR\landu.exe" "" "$INSTDIR\landu.exe" 0
SectionEnd

Section "-size"
  SetShellVarContext all
  ; Not chosen this time: an older copy's desktop shortcut goes too.
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${CLIENT_LINK}"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; ---- uninstall -------------------------------------------------------------

Function un.onInit
  SetRegView 32
  Call un.CloseClient
FunctionEnd

Section "-un.${PRODUCT}"
  SetShellVarContext all
  Delete "$INSTDIR\landu.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: the folder may be one the user chose, with files of theirs.
  RMDir "$INSTDIR"
  Delete "${STARTMENU_FOLDER}\${CLIENT_LINK}"
  Delete "${STARTMENU_FOLDER}\${UNINSTALL_LINK}"
  RMDir "${STARTMENU_FOLDER}"
  Delete "$DESKTOP\${CLIENT_LINK}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked; a silent uninstall keeps the settings.
Section /o "un.删除用户设置（账号、记住的密码、选项和服务设置）" SecUnSettings
  DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd
