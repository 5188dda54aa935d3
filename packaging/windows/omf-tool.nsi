; The Windows installer of omf-tool: omf-tool.exe (the window) and omf.exe
; (the command line) under Program Files, a Start-menu entry, "Open with"
; and "Browse" for *.omf, an entry in Apps & features, optionally omf.exe's
; folder on the system PATH, and an uninstaller that removes exactly what
; was installed.
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> omf-tool.nsi
;
; Silent use: setup.exe /S [/PATH=1] [/D=C:\folder]; uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"

${StrStr}
${UnStrRep}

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
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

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

Function un.onInit
  SetRegView 64
FunctionEnd

Section "omf-tool (window and command line)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\omf-tool.exe"
  File "${STAGE}\omf.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\omf-tool.lnk" "$INSTDIR\omf-tool.exe" "" "$INSTDIR\omf-tool.exe" 0 \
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

Section /o "Add omf.exe to the PATH" SecPath
  ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 == ""
    ${If} $0 == ""
      WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$INSTDIR"
    ${Else}
      WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$0;$INSTDIR"
    ${EndIf}
    WriteRegStr HKLM "${APP_KEY}" "AddedToPath" "1"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "omf-tool.exe, omf.exe, a Start-menu entry and Open with for *.omf."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets a console run omf from any folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ReadRegStr $0 HKLM "${APP_KEY}" "AddedToPath"
  ${If} $0 == "1"
    ReadRegStr $1 HKLM "${ENV_KEY}" "Path"
    ${UnStrRep} $1 ";$1;" ";$INSTDIR;" ";"
    ; Take the separators added above off again.
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$1"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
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
  Delete "$SMPROGRAMS\omf-tool.lnk"
  Delete "$INSTDIR\omf-tool.exe"
  Delete "$INSTDIR\omf.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
SectionEnd
