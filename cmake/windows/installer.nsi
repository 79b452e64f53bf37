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
;     at its top (app/packaged_form.h), and desinstalar.exe;
;   - a Start-menu shortcut "Tolvane Pack" for all users, and, if chosen
;     (not by default), one on the all users' Desktop;
;   - the verb "Arquivar com Tolvane Pack" on folders in Explorer
;     (HKLM\Software\Classes\Directory\shell\TolvanePack), one process per
;     selected folder;
;   - the entry in Apps and Features (Uninstall\Tolvane Pack).
; Installing over an earlier install, of this version or an older one,
; replaces it in place without a question. While the program runs (it holds
; the mark RUNNING_MARK, app/running_mark.h) the installer and the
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
; bin\ and share\, a Start-menu folder with two shortcuts, Uninstall.exe.
!define OLD_START_MENU_FOLDER "Tolvane Pack"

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
  Call remove_old_layout

  !insertmacro TOLVANE_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
      SW_SHOWNORMAL "" "Junte uma pasta inteira num unico .zip datado"

  ; Explorer's verb on folders: one process per selected folder (Document),
  ; the folder as the one argument. Never the folders' default verb.
  WriteRegStr HKLM "${VERB_KEY}" "" "${VERB_TEXT}"
  WriteRegStr HKLM "${VERB_KEY}" "Icon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${VERB_KEY}" "MultiSelectModel" "Document"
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
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Explorer reads the new verb and icons without a restart.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "Atalho no Ambiente de trabalho" SecDesktop
  CreateShortCut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
      SW_SHOWNORMAL "" "Junte uma pasta inteira num unico .zip datado"
SectionEnd

; The files of the layout that CPack's installer made, so that installing
; over it leaves one program, in one place.
Function remove_old_layout
  ${If} ${FileExists} "$INSTDIR\bin\${EXE}"
    RMDir /r "$INSTDIR\bin"
    Delete "$INSTDIR\share\tolvane-pack\ornelle.ico"
    RMDir "$INSTDIR\share\tolvane-pack"
    RMDir "$INSTDIR\share"
    Delete "$INSTDIR\Uninstall.exe"
  ${EndIf}
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Tolvane Pack.lnk"
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${OLD_START_MENU_FOLDER}"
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
FunctionEnd

; --- uninstalling ------------------------------------------------------------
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
