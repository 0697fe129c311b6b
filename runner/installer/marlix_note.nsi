; The Windows installer of Marlix Note: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Marlix Note, a Start-menu entry and an uninstaller. scripts/windows
; builds it from the bundle:
;   makensis -DVERSION=<CMake project version> -DBUNDLE=<bundle folder> -DOUTFILE=<setup.exe> marlix_note.nsi
; "/S" installs silently; the updater starts it without arguments.
; The program is 64-bit only; so is its installer (it runs where the program runs).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "WinMessages.nsh"
RequestExecutionLevel user

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef BUNDLE
  !error "BUNDLE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "marlix-note-${VERSION}-setup.exe"
!endif

!define PRODUCT "Marlix Note"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlixNote"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\Marlix\${PRODUCT}" "InstallFolder"
ShowInstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Marlix"
VIAddVersionKey "LegalCopyright" "Marlix"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  ; A running copy keeps its files open: ask it to close first.
  FindWindow $0 "" "${PRODUCT}"
  StrCmp $0 0 +2
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  SetOutPath "$INSTDIR"
  ; The files of an earlier version are replaced as a whole.
  RMDir /r "$INSTDIR\data"
  File /r "${BUNDLE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\marlix_note.exe"
  WriteRegStr HKCU "Software\Marlix\${PRODUCT}" "InstallFolder" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Marlix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\marlix_note.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program's files only: the user's notes and settings stay in the profile folders.
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ; What the bundle puts there, not the folder as a whole: the user may have chosen a folder that
  ; holds other things too.
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\marlix_note.exe"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Marlix\${PRODUCT}"
  ; What the program registers for its toasts at start-up.
  DeleteRegKey HKCU "Software\Classes\AppUserModelId\MarlixApp.MarlixNote"
  DeleteRegKey HKCU "Software\Classes\CLSID\{6f1c2a47-8e0b-4b2d-9a51-3c7d5e9f0a12}"
SectionEnd
