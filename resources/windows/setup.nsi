; The Windows setup program: a per-user installation of the Windows build's
; shipped files, a Start menu shortcut and an uninstaller Windows lists under
; "Apps". Made by tools/package-windows.sh, which defines VERSION, VERSION4,
; OUTFILE, LICENSE, ICON, FILES (the include that names every shipped file,
; relative to the folder makensis runs in) and, when it signs, SIGN (the
; command that signs one file in place).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Sorvant Traylet"
!define PROGRAM "SorvantTraylet.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SorvantTraylet"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STORE_KEY "Software\Sorvant\Traylet"
; The window the running program shows, and what its "Exit" does.
!define WINDOW_TITLE "Sorvant Traylet"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An installed copy is updated where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!ifdef SIGN
; The uninstaller is signed before it is packed in, the setup program once written.
!uninstfinalize 'bash "${SIGN}" "%1"' = 0
!finalize 'bash "${SIGN}" "%1"' = 0
!endif

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Sorvant"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "GNU GPL, version 3 or later"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "SorvantTraylet-${VERSION}-setup.exe"

; Whether a running copy was asked to exit: a silent update starts it again.
Var endedCopy

; Asks every running copy of this installation to exit, as its tray's "Exit"
; does (WM_CLOSE to its window), and waits for it to end. Nothing is ever
; killed: a copy that does not end is left to the player, and the setup stops.
; Copies run from other folders hold none of these files and are left alone.
!macro EndRunningCopies un
Function ${un}EndRunningCopies
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $0 0
    ${Do}
        FindWindow $0 "" "${WINDOW_TITLE}" 0 $0
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        StrCpy $1 0
        System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
        ; PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i r1) p .r2'
        ${If} $2 P<> 0
            StrCpy $3 ""
            System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN}) i'
            ${If} $3 == "$INSTDIR\${PROGRAM}"
                DetailPrint "Asking the running ${PRODUCT} to exit"
                SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
                System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i .r4'
                System::Call 'kernel32::CloseHandle(p r2)'
                ${If} $4 <> 0
                    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                        "${PRODUCT} is still running. Exit it from its tray icon, then choose Retry." \
                        /SD IDCANCEL IDRETRY +2
                    Abort "${PRODUCT} is still running"
                ${EndIf}
                StrCpy $endedCopy 1
                ; The windows changed: look again from the first.
                StrCpy $0 0
                ${Continue}
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r2)'
        ${EndIf}
    ${Loop}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro EndRunningCopies ""
!insertmacro EndRunningCopies "un."

Section "${PRODUCT}" Main
    SectionIn RO
    StrCpy $endedCopy 0
    Call EndRunningCopies

    ; Only the program's own files: the player's settings live in the
    ; registry and are never touched here.
    !include "${FILES}"

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Sorvant"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; A silent update gives the player back the copy it ended.
    ${If} ${Silent}
    ${AndIf} $endedCopy = 1
        Exec '"$INSTDIR\${PROGRAM}"'
    ${EndIf}
SectionEnd

; Removes a registry key only while its command names this installation.
!macro RemoveSchemeOf root key
    ReadRegStr $0 ${root} "${key}\shell\open\command" ""
    ${If} $0 == '"$INSTDIR\${PROGRAM}" "-%1"'
        DeleteRegKey ${root} "${key}"
    ${EndIf}
!macroend

Section "Uninstall"
    Call un.EndRunningCopies

    !include "${FILES}.remove"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; What the program registered, where it names this copy: another
    ; installation's entries stay.
    !insertmacro RemoveSchemeOf HKCU "Software\Classes\sorvant"
    !insertmacro RemoveSchemeOf HKCR "sorvant"
    ReadRegStr $0 HKCU "${RUN_KEY}" "SorvantTraylet"
    ${If} $0 == '"$INSTDIR\${PROGRAM}"'
        DeleteRegValue HKCU "${RUN_KEY}" "SorvantTraylet"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    ; The settings are the player's: kept unless the player says otherwise.
    ; The game's Sorvant.cfg and its exec line belong to the game and stay.
    MessageBox MB_YESNO|MB_ICONQUESTION \
        "Keep your ${PRODUCT} settings (account, hotkeys, game folder) for a later installation?" \
        /SD IDYES IDYES keep
    DeleteRegKey HKCU "${STORE_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Sorvant"
    Delete "$LOCALAPPDATA\Sorvant\Traylet\game*.log"
    RMDir "$LOCALAPPDATA\Sorvant\Traylet"
    RMDir "$LOCALAPPDATA\Sorvant"
    keep:
SectionEnd
