; The Windows installer of omf-tool: omf-tool.exe (the window) and omf.exe
; (the command line) under Program Files, a Start-menu entry, "Open with"
; and "Browse" for *.omf, an entry in Apps & features, optionally omf.exe's
; folder on the system PATH, and an uninstaller that removes exactly what
; was installed.
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> omf-tool.nsi
;
; STAGE holds omf-tool.exe, omf.exe, README.txt, LICENSE.txt, omf-tool.ico
; and path_edit.exe (packaging/windows/path_edit.cpp), which edits the PATH.
;
; Silent use: setup.exe /S [/PATH=1] [/D=C:\folder]; uninstall.exe /S. The
; exit status is 2 when the PATH could not be edited (the PATH is then as it
; was) or when the uninstall was refused because omf-tool was running.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef STAGE
  !error "STAGE must be defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "omf-tool-${VERSION}-setup.exe"
!endif

!define PRODUCT "omf-tool"
!define PROGID "omf-tool.container"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\omf-tool"
!define APP_KEY "Software\omf-tool"

Name "omf-tool ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\omf-tool"
InstallDirRegKey HKLM "${APP_KEY}" "InstallLocation"
BrandingText "omf-tool ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "omf-tool"
VIAddVersionKey "FileDescription" "omf-tool installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT License"

!define MUI_ICON "${STAGE}\omf-tool.ico"
!define MUI_UNICON "${STAGE}\omf-tool.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\omf-tool.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "omf-tool needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  ; /PATH=1 on the command line selects the PATH component (silent installs).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "1"
    SectionGetFlags 1 $2
    IntOp $2 $2 | ${SF_SELECTED}
    SectionSetFlags 1 $2
  ${EndIf}
FunctionEnd

; The system PATH is edited by path_edit.exe, run from the temporary
; folder: NSIS's strings end at 1024 characters here, and a longer PATH read
; into one would be cut. path_edit.exe adds or removes exactly the one entry,
; whatever the PATH's length, and leaves the PATH as it was when it fails.
; RUN_PATH_EDIT VERB: $0 is its exit status (0 changed, 1 nothing to do),
; $1 the reason in words when it failed, else "".
!macro RUN_PATH_EDIT VERB FOLDER
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path_edit.exe" "${STAGE}\path_edit.exe"
  StrCpy $1 ""
  ClearErrors
  ExecWait '"$PLUGINSDIR\path_edit.exe" ${VERB} "${FOLDER}"' $0
  ${If} ${Errors}
    StrCpy $1 "the program that edits it (path_edit.exe) could not be started"
  ${ElseIf} $0 == 2
    StrCpy $1 "path_edit.exe was started wrongly"
  ${ElseIf} $0 == 3
    StrCpy $1 "the system PATH cannot be read"
  ${ElseIf} $0 == 4
    StrCpy $1 "the system PATH's registry value is not text"
  ${ElseIf} $0 == 5
    StrCpy $1 "the system PATH could not be written"
  ${ElseIf} $0 != 0
  ${AndIf} $0 != 1
    StrCpy $1 "path_edit.exe ended with status $0"
  ${EndIf}
!macroend

; $0: the first of omf-tool.exe and omf.exe in $INSTDIR that is running,
; else "". Windows refuses to open a running program for writing, whatever
; the sharing asked for, with a sharing violation (32).
Function un.RunningProgram
  ${ForEach} $1 0 1 + 1
    ${If} $1 == 0
      StrCpy $0 "omf-tool.exe"
    ${Else}
      StrCpy $0 "omf.exe"
    ${EndIf}
    ; GENERIC_WRITE, shared for reading, writing and deleting, OPEN_EXISTING.
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\$0", i 0x40000000, i 7, p 0, i 3, i 0, p 0) p .r2 ?e'
    Pop $3
    ${If} $2 == -1
      ${If} $3 == 32
        Return
      ${EndIf}
    ${Else}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${Next}
  StrCpy $0 ""
FunctionEnd

Function un.onInit
  SetRegView 64
  ; A running program cannot be removed: nothing is, until it is closed (a
  ; silent uninstall stops with exit status 2).
  ${Do}
    Call un.RunningProgram
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    ${If} $0 == "omf-tool.exe"
      StrCpy $1 "omf-tool is running. Close its windows"
    ${Else}
      StrCpy $1 "omf is running in a console. Let it finish or stop it (Ctrl+C)"
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1, then choose Retry.$\r$\n$\r$\nNothing has been removed yet." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort
    retry:
  ${Loop}
FunctionEnd

Section "omf-tool" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\omf-tool.exe"
  File "${STAGE}\omf.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  Delete "$SMPROGRAMS\omf-tool.lnk" ; the name of earlier versions
  ; Named after the window's title, which a name cannot hold whole (no "\"
  ; in a file name), so that a search for the window finds it.
  CreateShortCut "$SMPROGRAMS\Extract Insert Tool (omf-tool).lnk" "$INSTDIR\omf-tool.exe" "" "$INSTDIR\omf-tool.exe" 0 \
    SW_SHOWNORMAL "" "Extract\Insert Tool for OMF containers"

  ; *.omf: "Open" puts the container in the window's input list, "Browse"
  ; opens the item browser on it. Another program's claim on .omf is left
  ; as it is: omf-tool then shows under "Open with".
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "OMF container"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\omf-tool.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell" "" "open"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\omf-tool.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\browse" "" "Browse"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\browse\command" "" '"$INSTDIR\omf-tool.exe" --browse "%1"'
  WriteRegStr HKLM "Software\Classes\.omf\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKLM "Software\Classes\.omf" ""
  ${If} $0 == ""
    WriteRegStr HKLM "Software\Classes\.omf" "" "${PROGID}"
    WriteRegStr HKLM "Software\Classes\.omf" "Content Type" "application/x-omf-container"
    WriteRegStr HKLM "${APP_KEY}" "OwnsExtension" "1"
  ${EndIf}
  WriteRegStr HKLM "Software\Classes\Applications\omf-tool.exe" "FriendlyAppName" "Extract\Insert Tool"
  WriteRegStr HKLM "Software\Classes\Applications\omf-tool.exe\SupportedTypes" ".omf" ""
  WriteRegStr HKLM "Software\Classes\Applications\omf-tool.exe\shell\open\command" "" '"$INSTDIR\omf-tool.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKLM "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "omf-tool"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "omf-tool"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\omf-tool.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Appends ";$INSTDIR" to the system PATH, unless the folder is on it
; already; the uninstaller takes off only an entry that this added.
Section /o "Add omf.exe to the PATH" SecPath
  !insertmacro RUN_PATH_EDIT add "$INSTDIR"
  ${If} $0 == 0
  ${AndIf} $1 == ""
    WriteRegStr HKLM "${APP_KEY}" "AddedToPath" "$INSTDIR"
    DetailPrint "Added $INSTDIR to the system PATH."
  ${ElseIf} $0 == 1
  ${AndIf} $1 == ""
    DetailPrint "$INSTDIR is on the system PATH already; the PATH is left as it was."
  ${Else}
    DetailPrint "The PATH was not changed: $1."
    MessageBox MB_OK|MB_ICONEXCLAMATION "omf.exe's folder was not added to the PATH: $1. The PATH is as it \
      was.$\r$\n$\r$\nomf-tool is installed; a console runs omf as $\"$INSTDIR\omf.exe$\"." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "omf-tool.exe, omf.exe, a Start-menu entry and Open with for *.omf."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets a console run omf from any folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; The entry the installer added (an older installer wrote "1" for
  ; $INSTDIR), and only that.
  ReadRegStr $3 HKLM "${APP_KEY}" "AddedToPath"
  ${If} $3 == "1"
    StrCpy $3 "$INSTDIR"
  ${EndIf}
  ${If} $3 != ""
    !insertmacro RUN_PATH_EDIT remove "$3"
    ${If} $1 == ""
      DetailPrint "Took $3 off the system PATH."
    ${Else}
      DetailPrint "The PATH was not changed: $1."
      MessageBox MB_OK|MB_ICONEXCLAMATION "$3 was not taken off the PATH: $1. The PATH is as it \
        was.$\r$\n$\r$\nTake that entry off the system PATH by hand (System Properties, Environment \
        Variables); the rest of omf-tool is removed." /SD IDOK
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}

  ReadRegStr $0 HKLM "${APP_KEY}" "OwnsExtension"
  ReadRegStr $1 HKLM "Software\Classes\.omf" ""
  ${If} $0 == "1"
  ${AndIf} $1 == "${PROGID}"
    DeleteRegValue HKLM "Software\Classes\.omf" ""
    DeleteRegValue HKLM "Software\Classes\.omf" "Content Type"
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\.omf\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.omf\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.omf"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  DeleteRegKey HKLM "Software\Classes\Applications\omf-tool.exe"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  SetShellVarContext all
  Delete "$SMPROGRAMS\Extract Insert Tool (omf-tool).lnk"
  Delete "$SMPROGRAMS\omf-tool.lnk" ; the name of earlier versions
  ; A program started again since un.onInit looked is removed at the next
  ; start of Windows, and the uninstaller says so.
  Delete /REBOOTOK "$INSTDIR\omf-tool.exe"
  Delete /REBOOTOK "$INSTDIR\omf.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
  ${If} ${RebootFlag}
    RMDir /REBOOTOK "$INSTDIR"
    DetailPrint "Some files were in use: Windows removes them at its next start."
    MessageBox MB_OK|MB_ICONINFORMATION "omf-tool was running while it was removed: Windows removes the rest of \
      $INSTDIR at its next start." /SD IDOK
  ${Else}
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
