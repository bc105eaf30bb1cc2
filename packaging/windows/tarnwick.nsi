; The Windows installer of Tarnwick: a per-user install that needs no
; administrator rights. Built by makensis from the CMake build with:
;   -DVERSION=0.1.0 -DOUTFILE=... -DCLI_EXE=... -DICON=... [-DWINDOW_EXE=... -DWEBVIEW2_RULE=...]
; WINDOW_EXE (tarnwick.exe) is packaged only when the build has the window;
; WEBVIEW2_RULE is the runtime check that tarnwick.exe follows as well.
;
;   Tarnwick-VERSION-setup.exe [/S] [/D=FOLDER]    install or upgrade in place
;   "Uninstall.exe" [/S]                           uninstall
;
; The uninstaller removes the files, the shortcut and the uninstall entry that
; the installer made, and nothing else: the user's data, the daemon's folders
; and the Studio plugin that Tarnwick wrote stay where they are.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Tarnwick"
!define PUBLISHER "ostrovane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
!define UNINSTALLER "Uninstall.exe"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
; Exit code when Tarnwick runs and nothing was changed.
!define EXIT_TARNWICK_RUNNING 3

!ifdef WINDOW_EXE
  !define MAIN_EXE "tarnwick.exe"
!else
  !define MAIN_EXE "tarnwick-cli.exe"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_directory_on_upgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW_EXE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\${MAIN_EXE}"
  !define MUI_FINISHPAGE_RUN_TEXT "Open ${PRODUCT}"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Sets $0 to 1 when one of the program files in $INSTDIR is in use, that is
; Tarnwick (the window or the cli) runs from there: a running program's file
; cannot be opened for writing. Files that are not there are not in use.
!macro CHECK_IN_USE un
  Function ${un}program_files_in_use
    StrCpy $0 0
    ${ForEach} $1 0 1 + 1
      ${If} $1 == 0
        StrCpy $2 "$INSTDIR\tarnwick.exe"
      ${Else}
        StrCpy $2 "$INSTDIR\tarnwick-cli.exe"
      ${EndIf}
      ${If} ${FileExists} $2
        ClearErrors
        FileOpen $3 $2 a
        ${If} ${Errors}
          StrCpy $0 1
        ${Else}
          FileClose $3
        ${EndIf}
      ${EndIf}
    ${Next}
  FunctionEnd

  ; Stops, saying why, while Tarnwick runs from $INSTDIR.
  Function ${un}stop_if_running
    Call ${un}program_files_in_use
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is running from $INSTDIR.$\r$\nClose ${PRODUCT}, then run this again. Nothing was changed." /SD IDOK
      SetErrorLevel ${EXIT_TARNWICK_RUNNING}
      Quit
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro CHECK_IN_USE ""
!insertmacro CHECK_IN_USE "un."

!ifdef WINDOW_EXE
; webview2_installed: the same rule as the program's runtime search.
!include "${WEBVIEW2_RULE}"

; The window needs the runtime; without it the install goes on, and the user
; may open the runtime's download page.
Function offer_webview2
  Call webview2_installed
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} shows its console with the Microsoft Edge WebView2 Runtime, which is not installed on this computer. ${PRODUCT} will install, but its window opens only once the runtime is there.$\r$\n$\r$\nOpen the WebView2 Runtime download page now?" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    done:
  ${EndIf}
FunctionEnd
!endif

Function .onInit
  SetShellVarContext current
  Call stop_if_running
!ifdef WINDOW_EXE
  ${IfNot} ${Silent}
    Call offer_webview2
  ${EndIf}
!endif
FunctionEnd

; An upgrade keeps the folder of the installed version.
Function skip_directory_on_upgrade
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Tarnwick"
  ; The folder may have changed on the directory page.
  Call stop_if_running
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=tarnwick-cli.exe" "${CLI_EXE}"
!ifdef WINDOW_EXE
  File "/oname=tarnwick.exe" "${WINDOW_EXE}"
!endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${MAIN_EXE}" "" "$INSTDIR\${MAIN_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MAIN_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
  Call un.stop_if_running
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\tarnwick-cli.exe"
!ifdef WINDOW_EXE
  Delete "$INSTDIR\tarnwick.exe"
!endif
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: files the user put there stay.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
