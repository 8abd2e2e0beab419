; Setup for TesselAIRun.exe: installs for all users into Program Files\TesselAIRun, where only
; administrators can write (the program runs elevated and starts what its settings file names).
; Built on Linux by scripts/package.sh:
;   makensis -INPUTCHARSET UTF8 -DTAR_VERSION=a.b.c.d -DTAR_PROGRAM=<exe> -DTAR_ICON=<ico>
;            -DTAR_OUTFILE=<setup.exe> installer/TesselAIRun.nsi
; /S installs or uninstalls silently; the uninstaller also takes _?=<install folder>. /D= may
; name only a folder inside Program Files.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef TAR_VERSION | TAR_PROGRAM | TAR_ICON | TAR_OUTFILE
    !error "TAR_VERSION, TAR_PROGRAM, TAR_ICON and TAR_OUTFILE must be given with -D"
!endif

!define PRODUCT "Tessel AI 后台管理"
!define PUBLISHER "Tessel AI 运维团队"
!define EXE "TesselAIRun.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TesselAIRun"
!define SHORTCUT "${PRODUCT}.lnk"

Name "${PRODUCT}"
Caption "${PRODUCT} ${TAR_VERSION} 安装"
UninstallCaption "${PRODUCT} 卸载"
OutFile "${TAR_OUTFILE}"
InstallDir "$PROGRAMFILES64\TesselAIRun"
BrandingText "${PRODUCT} ${TAR_VERSION}"

VIProductVersion "${TAR_VERSION}"
VIFileVersion "${TAR_VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${TAR_VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${TAR_VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${TAR_ICON}"
!define MUI_UNICON "${TAR_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION FinishPageRun

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; 1 when a copy was running from the install folder before the upgrade.
Var WasRunning

; The texts of the exit request's outcome.
!define FOLDER_REFUSED_TEXT "${PRODUCT} 只能安装到“$PROGRAMFILES64”中的文件夹：$\r$\n它以管理员权限运行，并启动其设置文件所指定的程序，$\r$\n而普通用户可以改写其他文件夹中的文件。"
!define FILE_IN_USE_TEXT "无法替换“$INSTDIR\${EXE}”：文件仍在使用中。$\r$\n$\r$\n请稍后再试。"
!define EXIT_TIMED_OUT_TEXT "正在运行的 ${PRODUCT} 没有按时退出，$\r$\n其后台服务可能仍在停止中。$\r$\n$\r$\n请稍后从托盘菜单“退出后台管理”退出后再试。"

; Sets $R9 to 1 when a main window of the program running from $INSTDIR exists (hidden in the
; tray or not), else 0. Copies from other folders do not count.
Function FindRunningCopy
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $R9 0
    StrCpy $0 0
    ${Do}
        FindWindow $0 "" "${PRODUCT}" "" $0
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
        ; PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .r2'
        ${If} $2 P<> 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN})'
            System::Call 'kernel32::CloseHandle(p r2)'
            ${If} $3 == "$INSTDIR\${EXE}"
                StrCpy $R9 1
                ${Break}
            ${EndIf}
        ${EndIf}
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Asks the copy running from $INSTDIR to exit as its exit menu item does (its services are
; stopped), and waits for it. Never kills it: that would leave its services without an owner.
; Aborts with a message when it does not end in time.
!macro ASK_RUNNING_COPY_TO_EXIT un
Function ${un}AskRunningCopyToExit
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
        Return
    ${EndIf}
    DetailPrint "正在请求运行中的 ${PRODUCT} 退出..."
    ClearErrors
    ExecWait '"$INSTDIR\${EXE}" /exit' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
        DetailPrint "运行中的 ${PRODUCT} 没有退出（退出代码 $0）"
        MessageBox MB_OK|MB_ICONSTOP "${EXIT_TIMED_OUT_TEXT}" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro ASK_RUNNING_COPY_TO_EXIT ""
!insertmacro ASK_RUNNING_COPY_TO_EXIT "un."

; Sets $R8 to 1 when $INSTDIR is a folder inside $PROGRAMFILES64, else 0. Only there can ordinary
; users not write: the program runs elevated and starts what the settings file beside it names.
Function CheckInstallFolder
    Push $0
    Push $1
    Push $2
    StrCpy $R8 0
    ; The full form, so that "..\" cannot lead out of the folder.
    System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .r0, p 0) i .r1'
    ${If} $1 > 0
        StrLen $1 "$PROGRAMFILES64\"
        StrCpy $2 $0 $1
        StrLen $0 $0
        ; StrCmp compares without letter case, as the file system does.
        ${If} $2 == "$PROGRAMFILES64\"
        ${AndIf} $0 > $1
            StrCpy $R8 1
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

Function .onInit
    SetRegView 64
    SetShellVarContext all
    ; An upgrade goes where the last install went, unless /D= named a folder.
    ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $INSTDIR == "$PROGRAMFILES64\TesselAIRun"
        StrCpy $INSTDIR $0
    ${EndIf}
    ; /D= or an earlier install may name any folder. A silent install stops; otherwise the
    ; directory page starts at the usual folder.
    Call CheckInstallFolder
    ${If} $R8 != 1
        ${If} ${Silent}
            MessageBox MB_OK|MB_ICONSTOP "${FOLDER_REFUSED_TEXT}" /SD IDOK
            SetErrorLevel 2
            Abort
        ${EndIf}
        StrCpy $INSTDIR "$PROGRAMFILES64\TesselAIRun"
    ${EndIf}
    StrCpy $WasRunning 0
FunctionEnd

; The directory page's "下一步" stays disabled for a folder outside Program Files.
Function .onVerifyInstDir
    Call CheckInstallFolder
    ${If} $R8 != 1
        Abort
    ${EndIf}
FunctionEnd

Function StartProgram
    ; Its own folder as working folder, as the shortcuts and the logon task start it.
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${EXE}"'
FunctionEnd

; The finish page's "运行" box: a copy that ran before the upgrade has been started already.
Function FinishPageRun
    ${If} $WasRunning != 1
        Call StartProgram
    ${EndIf}
FunctionEnd

Section "${PRODUCT}（必需）" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    Call FindRunningCopy
    StrCpy $WasRunning $R9
    Call AskRunningCopyToExit

    ; Only the program and the uninstaller: TesselAIRun.ini and logs beside them are the
    ; user's and stay as they are.
    ; The old exe can stay in use a moment after its process has gone (a virus scanner, say).
    SetOverwrite try
    StrCpy $1 0
    ${Do}
        ClearErrors
        File "/oname=${EXE}" "${TAR_PROGRAM}"
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= 20
            MessageBox MB_OK|MB_ICONSTOP "${FILE_IN_USE_TEXT}" /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        Sleep 500
    ${Loop}
    SetOverwrite on
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${TAR_VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "桌面快捷方式" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Section "-Finish"
    ; The size of what this setup put in place, in KB.
    ${GetSize} "$INSTDIR" "/M=${EXE} /S=0K /G=0" $0 $1 $2
    ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
    ; The copy that was running before the upgrade comes back.
    ${If} $WasRunning == 1
        DetailPrint "正在启动 ${PRODUCT}..."
        Call StartProgram
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "un.${PRODUCT}（必需）" UnSecProgram
    SectionIn RO
    Call un.AskRunningCopyToExit

    ; Logon tasks that start this exe, whoever chose "开机自动运行".
    ClearErrors
    ExecWait '"$INSTDIR\${EXE}" /unregister' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
        DetailPrint "未能确认已删除全部开机自动运行任务（退出代码 $0）"
    ${EndIf}

    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

Section /o "un.删除设置文件和日志" UnSecData
    Delete "$INSTDIR\TesselAIRun.ini"
    ; Only the program's own log files: anything else put there stays, and so does the folder.
    Delete "$INSTDIR\logs\TesselAIRun-*.log"
    RMDir "$INSTDIR\logs"
SectionEnd

Section "-un.Folder"
    ; Only when empty: the settings file and the logs stay unless they were chosen above.
    RMDir "$INSTDIR"
SectionEnd
