; The Windows installer of Zembrel: zembrel.exe and zembrel-scan.exe in one
; folder with the uninstaller beside them, a Start menu entry, the entry in
; the list of installed programs and "Open with" for .exe and .dll files.
; makensis -DVERSION=V -DBINDIR=DIR -DCOPYING=FILE -DOUTFILE=FILE zembrel.nsi
; /S installs and uninstalls silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zembrel"
!define APP_KEY "Software\Classes\Applications\zembrel.exe"

Name "Zembrel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zembrel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_LICENSE "${COPYING}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

; The 64-bit registry, whatever NSIS itself is.
Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "${BINDIR}/zembrel.exe"
  File "${BINDIR}/zembrel-scan.exe"
  File "/oname=COPYING.txt" "${COPYING}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Zembrel.lnk" "$INSTDIR\zembrel.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zembrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zembrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; "Open with" Zembrel for programs and libraries.
  WriteRegStr HKLM "${APP_KEY}" "FriendlyAppName" "Zembrel"
  WriteRegStr HKLM "${APP_KEY}\shell\open\command" "" '"$INSTDIR\zembrel.exe" "%1"'
  WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".exe" ""
  WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".dll" ""
  WriteRegStr HKLM "Software\Classes\.exe\OpenWithList\zembrel.exe" "" ""
  WriteRegStr HKLM "Software\Classes\.dll\OpenWithList\zembrel.exe" "" ""
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\zembrel.exe"
  Delete "$INSTDIR\zembrel-scan.exe"
  Delete "$INSTDIR\COPYING.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Zembrel.lnk"

  DeleteRegKey HKLM "Software\Classes\.exe\OpenWithList\zembrel.exe"
  DeleteRegKey HKLM "Software\Classes\.dll\OpenWithList\zembrel.exe"
  DeleteRegKey /ifempty HKLM "Software\Classes\.exe\OpenWithList"
  DeleteRegKey /ifempty HKLM "Software\Classes\.dll\OpenWithList"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
