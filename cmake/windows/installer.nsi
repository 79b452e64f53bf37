; The Windows installer of Tolvane Pack, in Portuguese (Portugal), made by
; makensis from the build (cmake/windows/package.cmake):
;
;   makensis -DVERSION=0.1.0 -DVERSION_QUAD=0.1.0.0 -DFILES=<files.nsh>
;            -DOUTFILE=<setup.exe> -DICON=<ornelle.ico> -DWIZARD_BITMAP=<bmp>
;            -DSITE_HOST=<host> -DRUNNING_MARK=<name> -DCOPYRIGHT_YEAR=<year>
;            installer.nsi
;
; FILES is written by package.cmake from the program's folder: two macros,
; one that installs each file, one that removes exactly those files.
;
; What it does, per machine (it runs elevated):
;   - the program's folder under Program Files\Tolvane Pack, tolvane-pack.exe
;     at its top (app/desktop/packaged_form.h), and desinstalar.exe. A folder chosen
;     elsewhere that already holds other things, and is not an earlier
;     install of ours, gets a folder of our own inside it (\Tolvane Pack); a
;     folder the installer makes, or finds empty, outside Program Files gets
;     Program Files' kind of rights (below). Only files of ours are ever
;     removed, each by its name: never a folder with what is in it;
;   - a Start-menu shortcut "Tolvane Pack" for all users, and, if chosen
;     (not by default), one on the all users' Desktop;
;   - the verb "Arquivar com Tolvane Pack" on folders in Explorer
;     (HKLM\Software\Classes\Directory\shell\TolvanePack), for up to 100
;     selected folders;
;   - the entry in Apps and Features (Uninstall\Tolvane Pack).
; Installing over an earlier install, of this version or an older one,
; replaces it in place without a question. While the program runs (it holds
; the mark RUNNING_MARK, app/instance/running_mark.h) the installer and the
; uninstaller ask for it to be closed; silent (/S), they end with exit code 2
; and change nothing.
;
; Our texts follow the program's: Portuguese without accents; installer-texts.nsh
; puts ours in place of every stock text that a page shows.

Unicode true
; A 64-bit installer for a 64-bit program: it writes the 64-bit registry and
; Program Files, without redirection.
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!addincludedir "${__FILEDIR__}"
!include "installer-texts.nsh"

!define PRODUCT "Tolvane Pack"
!define COMPANY "Ornelle"
!define EXE "tolvane-pack.exe"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane Pack"
!define VERB_KEY "Software\Classes\Directory\shell\TolvanePack"
!define VERB_TEXT "Arquivar com Tolvane Pack"
!define SHORTCUT "Tolvane Pack.lnk"
; What an earlier installer (CPack's, up to 0.1.0) left: the program under
; bin\ and share\, a Start-menu folder with two shortcuts, Uninstall.exe,
; and its folder under this key (the default value).
!define OLD_START_MENU_FOLDER "Tolvane Pack"
!define OLD_FOLDER_KEY "Software\${COMPANY}\${PRODUCT}"
; The rights of a program folder the installer makes, or finds empty, outside
; Program Files: those Program Files gives its folders, so that no ordinary
; user can put a DLL beside a program that Explorer starts for everyone,
; whatever the rights of the folder above (C:\ lets every user add folders;
; an admin's C:\Tools may let Users modify). Owned by Administrators; full
; control for SYSTEM and Administrators, read and run for Users; protected
; from the rights above, and passed on to everything inside.
!define PROGRAM_FOLDER_SDDL "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION} - ${COMPANY}"
ShowInstDetails hide
ShowUninstDetails hide

; --- the look and the pages --------------------------------------------------
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "Instalar o Tolvane Pack ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "O Tolvane Pack junta uma pasta inteira num unico .zip datado.$\r$\n$\r$\nDepois de instalado, esta no menu Iniciar, e no Explorador basta clicar numa pasta com o botao direito e escolher $\"${VERB_TEXT}$\".$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "O Tolvane Pack vai ser instalado nesta pasta. Para escolher outra, clique em 'Procurar...'. $_CLICK"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE choose_own_folder
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_COMPONENTSPAGE_TEXT_TOP "O programa instala-se sempre; o atalho no Ambiente de trabalho, so se o marcar. $_CLICK"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tolvane Pack instalado"
!define MUI_FINISHPAGE_TEXT "O Tolvane Pack esta pronto a usar: abra-o no menu Iniciar, ou clique numa pasta com o botao direito e escolha $\"${VERB_TEXT}$\".$\r$\n$\r$\nClique em Terminar para fechar."
!insertmacro MUI_PAGE_FINISH

!define MUI_WELCOMEPAGE_TITLE "Desinstalar o Tolvane Pack ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "O Tolvane Pack vai ser removido deste computador, com os seus atalhos e a opcao $\"${VERB_TEXT}$\" do Explorador. Os arquivos .zip que criou ficam onde estao.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tolvane Pack desinstalado"
!define MUI_FINISHPAGE_TEXT "O Tolvane Pack foi removido deste computador.$\r$\n$\r$\nClique em Terminar para fechar."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Portuguese"
!insertmacro TOLVANE_NSIS_TEXTS ${LANG_PORTUGUESE}

; --- the installer's own file: its version block -----------------------------
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "FileDescription" "Instalador do Tolvane Pack"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESE} "LegalCopyright" "Copyright (c) ${COPYRIGHT_YEAR} ${COMPANY}"

!include "${FILES}"

; --- the program running -----------------------------------------------------
; Whether the program runs: its mark exists in this session or in the global
; namespace. A mark another user's program holds cannot be opened (access
; denied) but exists all the same.
!macro TOLVANE_OPEN_MARK NAME
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${NAME}") p .r0 ?e'
  Pop $1
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $R9 1
  ${ElseIf} $1 = 5
    StrCpy $R9 1
  ${EndIf}
!macroend

!macro TOLVANE_IS_RUNNING UN
; $R9: 1 when the program runs, else 0.
Function ${UN}is_running
  Push $0
  Push $1
  StrCpy $R9 0
  !insertmacro TOLVANE_OPEN_MARK "${RUNNING_MARK}"
  !insertmacro TOLVANE_OPEN_MARK "Global\${RUNNING_MARK}"
  Pop $1
  Pop $0
FunctionEnd

; Until the program is closed: asks (Repetir / Cancelar); silent, or on
; Cancelar, ends with exit code 2 before anything is changed.
Function ${UN}wait_until_closed
  check:
    Call ${UN}is_running
    StrCmp $R9 0 done
    IfSilent refuse
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Feche o Tolvane Pack e tente de novo." \
        /SD IDCANCEL IDRETRY check
  refuse:
    SetErrorLevel 2
    Quit
  done:
FunctionEnd
!macroend
!insertmacro TOLVANE_IS_RUNNING ""
!insertmacro TOLVANE_IS_RUNNING "un."

; --- installing --------------------------------------------------------------
Section "Tolvane Pack" SecProgram
  SectionIn RO
  ; Checked again: the program may have been started while the pages showed.
  Call wait_until_closed
  Call make_program_folder
  Call remove_old_layout

  !insertmacro TOLVANE_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
      SW_SHOWNORMAL "" "Junte uma pasta inteira num unico .zip datado"

  ; Explorer's verb on folders, the folder as the one argument. With a
  ; selection Explorer still starts one process per folder, and the program
  ; hands them all to its first instance; Player lets a selection of up to
  ; 100 folders through, where Document stops at 15. Never the folders'
  ; default verb.
  WriteRegStr HKLM "${VERB_KEY}" "" "${VERB_TEXT}"
  WriteRegStr HKLM "${VERB_KEY}" "Icon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${VERB_KEY}" "MultiSelectModel" "Player"
  WriteRegStr HKLM "${VERB_KEY}\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://${SITE_HOST}/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Our files only: the folder may hold other programs' too.
  FileOpen $0 "$INSTDIR\${UNINSTALLER}" r
  FileSeek $0 0 END $1
  FileClose $0
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  IntOp $1 $1 + ${TOLVANE_FILES_KIB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1

  ; Explorer reads the new verb and icons without a restart.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "Atalho no Ambiente de trabalho" SecDesktop
  CreateShortCut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
      SW_SHOWNORMAL "" "Junte uma pasta inteira num unico .zip datado"
SectionEnd

; The files of the layout that CPack's installer made, so that installing
; over it leaves one program, in one place. Each goes by its name, and a
; folder only when nothing else is left in it: a bin\ shared with other
; programs keeps theirs.
Function remove_old_layout
  ${If} ${FileExists} "$INSTDIR\bin\${EXE}"
    !insertmacro TOLVANE_REMOVE_OLD_LAYOUT
  ${EndIf}
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Tolvane Pack.lnk"
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${OLD_START_MENU_FOLDER}"
  DeleteRegKey HKLM "${OLD_FOLDER_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${COMPANY}"
FunctionEnd

; --- the program's folder ----------------------------------------------------
; $0 without a trailing backslash; a drive's root keeps its own (C:\).
Function trim_folder
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrLen $1 $0
    ${IfThen} $1 <= 3 ${|} ${ExitDo} ${|}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
FunctionEnd

; $R8: 1 when $INSTDIR is an earlier install of ours: our uninstaller or our
; exe there (or under bin\, CPack's layout), or our entry in the registry
; naming it; else 0.
Function is_ours
  Push $0
  Push $1
  StrCpy $R8 0
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
  ${OrIf} ${FileExists} "$INSTDIR\${EXE}"
  ${OrIf} ${FileExists} "$INSTDIR\bin\${EXE}"
    StrCpy $R8 1
  ${EndIf}
  StrCpy $0 $INSTDIR
  Call trim_folder
  StrCpy $1 $0
  ; Windows compares folder names without regard to case, as StrCmp does.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Call trim_folder
  ${If} $0 != ""
  ${AndIf} $0 == $1
    StrCpy $R8 1
  ${EndIf}
  ReadRegStr $0 HKLM "${OLD_FOLDER_KEY}" ""
  Call trim_folder
  ${If} $0 != ""
  ${AndIf} $0 == $1
    StrCpy $R8 1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; $R7: 1 when $INSTDIR holds nothing, or is not there; else 0.
Function is_empty
  Push $0
  Push $1
  StrCpy $R7 1
  ClearErrors
  FindFirst $0 $1 "$INSTDIR\*"
  ${DoUntil} ${Errors}
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIf} $1 != ""
      StrCpy $R7 0
      ${ExitDo}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Pop $1
  Pop $0
FunctionEnd

; The folder chosen on the folder page, or by /D= when silent: one that
; already holds other things (C:\Tools) and is no earlier install of ours
; gets a folder of our own inside it, so that the program never mixes its
; files with others' and its uninstaller has only ours to remove. (A drive's
; root is refused by NSIS itself: AllowRootDirInstall is off.)
Function choose_own_folder
  Push $0
  Push $1
  Call is_ours
  ${If} $R8 = 0
    Call is_empty
    ${If} $R7 = 0
      StrCpy $0 $INSTDIR
      Call trim_folder
      StrCpy $INSTDIR "$0\${PRODUCT}"
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Makes $INSTDIR. Outside Program Files, a folder made here, or found empty,
; gets PROGRAM_FOLDER_SDDL's rights: made with them in one step, or given
; them before anything is put in. Inside Program Files it inherits the same
; kind of rights. A folder of an earlier install keeps its own.
Function make_program_folder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrLen $1 "$PROGRAMFILES64\"
  StrCpy $2 $INSTDIR $1
  ${If} $2 != "$PROGRAMFILES64\"
    StrCpy $1 0
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${PROGRAM_FOLDER_SDDL}", i 1, *p .r1, p 0) i .r0'
    ${If} $0 = 0
    ${OrIf} $1 P= 0
      DetailPrint "ConvertStringSecurityDescriptorToSecurityDescriptorW: erro"
    ${Else}
      ${IfNot} ${FileExists} "$INSTDIR\*.*"
        ; SECURITY_ATTRIBUTES on 64-bit Windows: the length, 4 bytes of
        ; padding, the descriptor, the inherit flag and its padding.
        System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r2'
        System::Call 'shell32::SHCreateDirectoryExW(p 0, w "$INSTDIR", p r2) i .r0'
        System::Free $2
        ${IfThen} $0 <> 0 ${|} DetailPrint "SHCreateDirectoryExW: erro $0" ${|}
      ${Else}
        Call is_empty
        ${If} $R7 = 1
          System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r2, *i .r4)'
          System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r4, *p .r3, *i .r4)'
          ; OWNER_ | DACL_ | PROTECTED_DACL_SECURITY_INFORMATION
          System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r2, p 0, p r3, p 0) i .r0'
          ${IfThen} $0 <> 0 ${|} DetailPrint "SetNamedSecurityInfoW: erro $0" ${|}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r1)'
    ${EndIf}
  ${EndIf}
  CreateDirectory "$INSTDIR"
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call wait_until_closed
  ; The choice of an earlier install holds: a Desktop shortcut that is there
  ; is kept (and made again), also by a silent install.
  ${If} ${FileExists} "$DESKTOP\${SHORTCUT}"
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ; Silent, the folder of /D= goes where the folder page's would.
  ${If} ${Silent}
    Call choose_own_folder
  ${EndIf}
FunctionEnd

; --- uninstalling ------------------------------------------------------------
; The program's files go by their names and its folders only when nothing is
; left in them: files that are not ours, in our folder or beside it in a
; shared one, stay where they are.
Section "Uninstall"
  Call un.wait_until_closed
  !insertmacro TOLVANE_REMOVE_FILES
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  Call un.wait_until_closed
FunctionEnd
