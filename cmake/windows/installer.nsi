; The Windows installer of Tolvane Pack, in Portuguese (Portugal), made by
; makensis from the build (cmake/windows/package.cmake):
;
;   makensis -DVERSION=0.1.0 -DVERSION_QUAD=0.1.0.0 -DFILES=<files.nsh>
;            -DOUTFILE=<setup.exe> -DICON=<ornelle.ico> -DWIZARD_BITMAP=<bmp>
;            -DSITE_HOST=<host> -DCOPYRIGHT_YEAR=<year> installer.nsi
;
; FILES is written by package.cmake from the program's folder: three macros,
; one that installs each file, one that removes exactly those files, one
; that removes the files of CPack's older layout.
;
; What it does, per machine (it runs elevated):
;   - the program's folder under Program Files\Tolvane Pack, tolvane-pack.exe
;     at its top (app/desktop/packaged_form.h), and desinstalar.exe. What is
;     ours is what the installer's own record names (its Apps and Features
;     entry, or CPack's folder key, in HKLM, which only administrators can
;     write): never what a folder holds, which any user can make. A folder
;     chosen elsewhere that already holds other things, and is not named by
;     the record, gets a folder of our own inside it (\Tolvane Pack). The
;     program's folder is one the installer makes, with its rights from the
;     moment it is made (outside Program Files, Program Files' kind of
;     rights and owner), or one the record names: any other folder already
;     there, even empty, is refused. It, and every folder above it, must be
;     one that no other user can remove, rename or point elsewhere (below),
;     and it is checked again right before the copy: the folder made or
;     found, no link, with the owner it had. Only files of ours are ever
;     removed, each by its name, and only where the record says they are:
;     never a folder with what is in it;
;   - a Start-menu shortcut "Tolvane Pack" for all users, and, if chosen
;     (not by default), one on the all users' Desktop;
;   - the verb "Arquivar com Tolvane Pack" on folders in Explorer
;     (HKLM\Software\Classes\Directory\shell\TolvanePack), for up to 100
;     selected folders;
;   - the entry in Apps and Features (Uninstall\Tolvane Pack).
; Installing over an earlier install, of this version or an older one,
; replaces it in place without a question; installed into another folder,
; the earlier one's files are removed from where the record says. While the
; program of an install runs (its exe is in use) the installer and the
; uninstaller ask for it to be closed; silent (/S), they end with exit code
; 2 and change nothing. A folder that cannot be used (below) is refused on
; the folder page; silent, with exit code 2, before anything is changed.
; /TESTPAUSE=<file> is for the installer's own tests (test_pause).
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
; Signed when the build is given a certificate (package.cmake): the plugins
; that the installer and the uninstaller unpack and load are signed copies,
; found before NSIS's own; and SIGN_COMMAND signs the uninstaller and the
; installer ("%1") as soon as makensis has written each.
!ifdef SIGN_COMMAND
  !addplugindir /amd64-unicode "${SIGNED_PLUGINS}"
  !uninstfinalize '${SIGN_COMMAND}' = 0
  !finalize '${SIGN_COMMAND}' = 0
!endif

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
; The rights of the program's folder outside Program Files, whether the
; installer makes it or finds it where its record says: those Program Files
; gives its folders, so that no ordinary user can put a DLL beside a program
; that Explorer starts for everyone, whatever the rights of the folder above
; (C:\ lets every user add folders, and gives each user full control of
; those they make). Owned by Administrators; full control for SYSTEM and
; Administrators, read and run for Users; protected from the rights above,
; and passed on to everything inside.
!define PROGRAM_FOLDER_SDDL "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
; Rights by which a user may take a folder's place: remove or rename it
; (DELETE, or FILE_DELETE_CHILD on the folder above), or give themselves
; those (WRITE_DAC, WRITE_OWNER, GENERIC_ALL).
!define TAKE_PLACE_RIGHTS 0x100D0040
; NT SERVICE\TrustedInstaller, owner of Windows' own folders (C:\, Program
; Files); and OWNER RIGHTS, whose rights go to the owner, checked apart.
!define TRUSTED_INSTALLER_SID "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
!define OWNER_RIGHTS_SID "S-1-3-4"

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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE leave_folder_page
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

; --- the record --------------------------------------------------------------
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

; $0: the folder $0 names, in full (no "." or "..", no "/") and trimmed;
; empty stays empty.
Function full_folder
  Push $1
  Push $2
  ${If} $0 != ""
    System::Call 'kernel32::GetFullPathNameW(w r0, i ${NSIS_MAX_STRLEN}, w .r1, p 0) i .r2'
    ${If} $2 > 0
    ${AndIf} $2 < ${NSIS_MAX_STRLEN}
      StrCpy $0 $1
    ${EndIf}
    Call trim_folder
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $0: the folder above $0 (full and trimmed); empty above a drive's root.
Function parent_folder
  Push $1
  Push $2
  StrLen $1 $0
  ${If} $1 <= 3
    StrCpy $0 ""
  ${Else}
    ${Do}
      IntOp $1 $1 - 1
      StrCpy $2 $0 1 $1
      ${IfThen} $2 == "\" ${|} ${ExitDo} ${|}
      ${IfThen} $1 <= 0 ${|} ${ExitDo} ${|}
    ${Loop}
    StrCpy $0 $0 $1
    ; C: is the root C:\.
    StrLen $1 $0
    ${If} $1 = 2
      StrCpy $2 $0 1 1
      ${IfThen} $2 == ":" ${|} StrCpy $0 "$0\" ${|}
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; What the installer's own record names, in HKLM, which only administrators
; can write: $0, the folder of an earlier install of ours (its Apps and
; Features entry) or empty.
Function record_folder
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Call full_folder
FunctionEnd

; $0, the folder where CPack's installer put its layout (its folder key), or
; empty.
Function old_record_folder
  ReadRegStr $0 HKLM "${OLD_FOLDER_KEY}" ""
  Call full_folder
FunctionEnd

; $R8: 1 when $INSTDIR is a folder the record names, else 0. What a folder
; holds says nothing: any user can make a folder with a tolvane-pack.exe in
; it. Windows compares folder names without regard to case, as StrCmp does.
Function is_ours
  Push $0
  Push $1
  StrCpy $R8 0
  StrCpy $0 $INSTDIR
  Call full_folder
  StrCpy $1 $0
  Call record_folder
  ${If} $0 != ""
  ${AndIf} $0 == $1
    StrCpy $R8 1
  ${EndIf}
  Call old_record_folder
  ${If} $0 != ""
  ${AndIf} $0 == $1
    StrCpy $R8 1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; --- the program running -----------------------------------------------------
; Whether a program of an install of ours runs: while a program runs, its
; exe cannot be opened for writing (Windows answers "sharing violation"),
; whoever runs it, in whatever session. Only the exe of the installs that
; the record names is looked at, so nothing another user makes elsewhere (a
; named object, a program of the same name in a folder of theirs) can hold
; up an install or an uninstall. $R9 becomes 1 when FILE is in use.
!macro TOLVANE_CHECK_IN_USE FILE
  System::Call 'kernel32::CreateFileW(w "${FILE}", i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) i .r0 ?e'
  Pop $1
  ${If} $0 <> -1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${ElseIf} $1 = 32
    StrCpy $R9 1
  ${EndIf}
!macroend

; $R9: 1 when the program of an install the record names runs, else 0: at
; the top of its folder, or under bin\ in CPack's layout.
Function is_running
  Push $0
  Push $1
  Push $2
  StrCpy $R9 0
  Call record_folder
  StrCpy $2 $0
  ${If} $2 != ""
    !insertmacro TOLVANE_CHECK_IN_USE "$2\${EXE}"
    !insertmacro TOLVANE_CHECK_IN_USE "$2\bin\${EXE}"
  ${EndIf}
  Call old_record_folder
  StrCpy $2 $0
  ${If} $2 != ""
    !insertmacro TOLVANE_CHECK_IN_USE "$2\${EXE}"
    !insertmacro TOLVANE_CHECK_IN_USE "$2\bin\${EXE}"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $R9: 1 when the program of the uninstaller's own folder runs, else 0.
Function un.is_running
  Push $0
  Push $1
  StrCpy $R9 0
  !insertmacro TOLVANE_CHECK_IN_USE "$INSTDIR\${EXE}"
  Pop $1
  Pop $0
FunctionEnd

!macro TOLVANE_WAIT_UNTIL_CLOSED UN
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
!insertmacro TOLVANE_WAIT_UNTIL_CLOSED ""
!insertmacro TOLVANE_WAIT_UNTIL_CLOSED "un."

; --- who may change a folder -------------------------------------------------
; The program's folder must stay where the installer leaves it: no one but
; the administrators, the system and the user installing may remove or
; rename it or any folder above it, or change their rights, and none of
; them is a link (junction, symbolic link, mount point), which its owner
; could point elsewhere. Otherwise another user could put a folder of their
; own in its place, and the Start menu and Explorer's verb would run their
; program for every user.
Var trusted_installer_sid
Var owner_rights_sid
; The installer's TOKEN_USER: its first field points at the user's SID.
Var token_user
; Why a folder is refused, as the message box says it.
Var refusal

Function init_trusted_sids
  Push $0
  Push $1
  Push $2
  System::Call 'advapi32::ConvertStringSidToSidW(w "${TRUSTED_INSTALLER_SID}", *p .r0) i .r1'
  ${IfThen} $1 = 0 ${|} StrCpy $0 0 ${|}
  StrCpy $trusted_installer_sid $0
  System::Call 'advapi32::ConvertStringSidToSidW(w "${OWNER_RIGHTS_SID}", *p .r0) i .r1'
  ${IfThen} $1 = 0 ${|} StrCpy $0 0 ${|}
  StrCpy $owner_rights_sid $0
  ; Zeroed: a SID pointer of 0 when the token cannot be read.
  System::Alloc 512
  Pop $token_user
  System::Call 'kernel32::GetCurrentProcess() p .r0'
  System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i .r2'
  ${If} $2 <> 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p $token_user, i 512, *i .r2) i .r0'
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $R1: 1 when the SID at $R0 is one that may change the program's folder:
; SYSTEM, Administrators, TrustedInstaller, the user installing; CREATOR
; OWNER (it grants nothing on the folder itself) and OWNER RIGHTS (it
; grants to the owner, checked apart). Else 0.
Function is_trusted_sid
  Push $0
  Push $1
  StrCpy $R1 0
  ${If} $R0 P<> 0
    ; WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid
    System::Call 'advapi32::IsWellKnownSid(p R0, i 22) i .r0'
    ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    System::Call 'advapi32::IsWellKnownSid(p R0, i 26) i .r0'
    ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    System::Call 'advapi32::IsWellKnownSid(p R0, i 3) i .r0'
    ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    ${If} $trusted_installer_sid P<> 0
      System::Call 'advapi32::EqualSid(p R0, p $trusted_installer_sid) i .r0'
      ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    ${EndIf}
    ${If} $owner_rights_sid P<> 0
      System::Call 'advapi32::EqualSid(p R0, p $owner_rights_sid) i .r0'
      ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    ${EndIf}
    System::Call '*$token_user(p .r1)'
    ${If} $1 P<> 0
      System::Call 'advapi32::EqualSid(p R0, p r1) i .r0'
      ${IfThen} $0 <> 0 ${|} StrCpy $R1 1 ${|}
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; $R4: "" when only trusted SIDs (is_trusted_sid) may take the place of the
; folder $R3, which is there: its owner, and each ACE of its DACL that
; allows one of TAKE_PLACE_RIGHTS on the folder itself. "link" when it is a
; link; else "others", also when its rights cannot be read (no DACL at all,
; as on FAT, lets everyone do everything). Denials only take rights away
; and are passed over; an ACE only for what is made inside (inherit only)
; does not apply to the folder itself.
Function folder_guarded
  Push $R0
  Push $R1
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $R4 ""
  System::Call 'kernel32::GetFileAttributesW(w R3) i .r0'
  IntOp $1 $0 & 0x400  ; FILE_ATTRIBUTE_REPARSE_POINT
  ${If} $0 = -1
    StrCpy $R4 "others"
  ${ElseIf} $1 <> 0
    StrCpy $R4 "link"
  ${Else}
    ; SE_FILE_OBJECT; OWNER_ and DACL_SECURITY_INFORMATION
    System::Call 'advapi32::GetNamedSecurityInfoW(w R3, i 1, i 5, *p .r1, p 0, *p .r2, p 0, *p .r3) i .r0'
    ${If} $0 <> 0
      StrCpy $R4 "others"
    ${Else}
      StrCpy $R0 $1
      Call is_trusted_sid
      ${If} $R1 = 0
      ${OrIf} $2 P= 0
        StrCpy $R4 "others"
      ${Else}
        ; The ACL's header: revision, padding, size, AceCount.
        System::Call '*$2(&i1, &i1, &i2, &i2 .r4)'
        StrCpy $5 0
        ${DoWhile} $5 < $4
          System::Call 'advapi32::GetAce(p r2, i r5, *p .r6) i .r0'
          ${If} $0 = 0
            StrCpy $R4 "others"
            ${ExitDo}
          ${EndIf}
          ; The ACE's header (type, flags, size), then its mask.
          System::Call '*$6(&i1 .r7, &i1 .r8, &i2, i .r1)'
          IntOp $8 $8 & 0x08  ; INHERIT_ONLY_ACE
          IntOp $1 $1 & ${TAKE_PLACE_RIGHTS}
          ${If} $8 = 0
          ${AndIf} $1 <> 0
            ; ACCESS_DENIED, and its object and callback kinds: passed over.
            ${If} $7 = 1
            ${OrIf} $7 = 6
            ${OrIf} $7 = 10
            ${OrIf} $7 = 12
              Nop
            ; ACCESS_ALLOWED and ACCESS_ALLOWED_CALLBACK: the SID after the mask.
            ${ElseIf} $7 = 0
            ${OrIf} $7 = 9
              IntPtrOp $R0 $6 + 8
              Call is_trusted_sid
              ${IfThen} $R1 = 0 ${|} StrCpy $R4 "others" ${|}
            ${Else}
              StrCpy $R4 "others"
            ${EndIf}
          ${EndIf}
          ${IfThen} $R4 != "" ${|} ${ExitDo} ${|}
          IntOp $5 $5 + 1
        ${Loop}
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r3)'
    ${EndIf}
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Pop $R1
  Pop $R0
FunctionEnd

; $R4: "" when $INSTDIR can be the program's folder as far as who may change
; it goes: it is no link, and every folder above it that is there is
; guarded (folder_guarded; those not there yet are made by the installer,
; with PROGRAM_FOLDER_SDDL's rights). Else "link" or "others", and $R3 the
; folder at fault.
Function check_folder_chain
  Push $0
  StrCpy $R4 ""
  StrCpy $R3 $INSTDIR
  System::Call 'kernel32::GetFileAttributesW(w R3) i .r0'
  ${If} $0 <> -1
    IntOp $0 $0 & 0x400
    ${IfThen} $0 <> 0 ${|} StrCpy $R4 "link" ${|}
  ${EndIf}
  StrCpy $0 $INSTDIR
  ${DoWhile} $R4 == ""
    Call parent_folder
    ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
    StrCpy $R3 $0
    Push $0
    System::Call 'kernel32::GetFileAttributesW(w R3) i .r0'
    ${If} $0 <> -1
      Call folder_guarded
    ${EndIf}
    Pop $0
  ${Loop}
  Pop $0
FunctionEnd

; --- installing --------------------------------------------------------------
Section "Tolvane Pack" SecProgram
  SectionIn RO
  ; Checked again: the program may have been started while the pages showed.
  Call wait_until_closed
  Call make_program_folder
  ${If} $R6 = 0
    Call test_pause
    ; Checked again right before anything is removed or copied, and held
    ; from then until the copy is done.
    Call check_program_folder
  ${EndIf}
  ${If} $R6 = 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "$refusal" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call remove_old_layout
  Call remove_earlier_install

  !insertmacro TOLVANE_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  Call close_program_folder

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
; over it leaves one program, in one place: only where the record says it
; is, the folder CPack's key names (whatever folder this install goes to),
; and this install's folder when the record names it and CPack's program is
; there. Each goes by its name, and a folder only when nothing else is left
; in it: a bin\ shared with other programs keeps theirs.
Function remove_old_layout
  Push $0
  Push $1
  StrCpy $1 $INSTDIR
  Call old_record_folder
  ${If} $0 != ""
    StrCpy $INSTDIR $0
    !insertmacro TOLVANE_REMOVE_OLD_LAYOUT
    StrCpy $INSTDIR $1
  ${EndIf}
  Call is_ours
  ${If} $R8 = 1
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\bin\${EXE}"
    !insertmacro TOLVANE_REMOVE_OLD_LAYOUT
  ${EndIf}
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Tolvane Pack.lnk"
  Delete "$SMPROGRAMS\${OLD_START_MENU_FOLDER}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${OLD_START_MENU_FOLDER}"
  DeleteRegKey HKLM "${OLD_FOLDER_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${COMPANY}"
  Pop $1
  Pop $0
FunctionEnd

; An earlier install of ours in another folder than this one, as its record
; says: its files go by their names, as its uninstaller would remove them,
; so that one program is left, in one place.
Function remove_earlier_install
  Push $0
  Push $1
  Call record_folder
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    StrCpy $1 $INSTDIR
    StrCpy $INSTDIR $0
    !insertmacro TOLVANE_REMOVE_FILES
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    StrCpy $INSTDIR $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; --- the program's folder ----------------------------------------------------
; The program's folder is one the installer makes, with its rights given at
; the moment it is made, or one its own record names (an earlier install of
; ours): never one found that someone else made, even empty, since whoever
; made it may keep a handle on it that lets them change its rights or swap
; it later, whatever rights it is given after.

; Why a folder is refused; $R3 the folder at fault, $INSTDIR the program's.
!define LINK_TEXT "A pasta $R3 e uma ligacao para outro sitio: o Tolvane Pack nao ficaria protegido. Escolha outra pasta."
!define OTHERS_TEXT "Outros utilizadores deste computador podem mudar a pasta $R3: o Tolvane Pack nao ficaria protegido. Escolha outra pasta."
!define ALREADY_THERE_TEXT "A pasta $INSTDIR ja existe e nao foi criada pelo instalador do Tolvane Pack. Escolha uma pasta que ainda nao exista."
; The program's folder as it was made or found: its owner (a copy of its
; SID, or 0) and its identity ("<volume serial>:<file ID>", or empty); and a
; handle that holds it open from a check to the end of the copy (or 0).
Var folder_owner
Var folder_id
Var folder_handle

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

; $R7: 1 when something (a folder, a file, a link) has the name $INSTDIR;
; else 0.
Function is_there
  Push $0
  System::Call 'kernel32::GetFileAttributesW(w "$INSTDIR") i .r0'
  StrCpy $R7 1
  ${IfThen} $0 = -1 ${|} StrCpy $R7 0 ${|}
  Pop $0
FunctionEnd

; The folder chosen on the folder page, or by /D= when silent. One that
; already holds other things (C:\Tools) and that the record does not name
; gets a folder of our own inside it, so that the program never mixes its
; files with others' and its uninstaller has only ours to remove. The
; program's folder is then refused when it is there and the record does not
; name it (made by someone else: ALREADY_THERE_TEXT, or, holding things,
; that they are not ours), and when another user could take its place
; (check_folder_chain). $R6: 1 when refused (said in a message box;
; $INSTDIR as chosen), else 0. (A drive's root is refused by NSIS itself:
; AllowRootDirInstall is off.)
Function choose_own_folder
  Push $0
  Push $1
  Push $2
  Push $R3
  Push $R4
  StrCpy $R6 0
  StrCpy $0 $INSTDIR
  Call full_folder
  StrCpy $INSTDIR $0
  StrCpy $1 $INSTDIR
  Call is_ours
  ${If} $R8 = 0
    Call is_empty
    ${If} $R7 = 0
      StrCpy $2 $INSTDIR 1 -1
      ${If} $2 == "\"
        StrCpy $INSTDIR "$INSTDIR${PRODUCT}"
      ${Else}
        StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
      ${EndIf}
      Call is_ours
      ${If} $R8 = 0
        Call is_empty
        ${If} $R7 = 0
          StrCpy $R6 1
          StrCpy $refusal "A pasta $INSTDIR ja tem ficheiros que nao sao do Tolvane Pack. Escolha outra pasta."
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $R6 = 0
    Call check_folder_chain
    ${If} $R4 == "link"
      StrCpy $R6 1
      StrCpy $refusal "${LINK_TEXT}"
    ${ElseIf} $R4 != ""
      StrCpy $R6 1
      StrCpy $refusal "${OTHERS_TEXT}"
    ${EndIf}
  ${EndIf}
  ${If} $R6 = 0
  ${AndIf} $R8 = 0
    Call is_there
    ${If} $R7 = 1
      StrCpy $R6 1
      StrCpy $refusal "${ALREADY_THERE_TEXT}"
    ${EndIf}
  ${EndIf}
  ${If} $R6 = 1
    StrCpy $INSTDIR $1
    MessageBox MB_OK|MB_ICONEXCLAMATION "$refusal" /SD IDOK
  ${EndIf}
  Pop $R4
  Pop $R3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function leave_folder_page
  Call choose_own_folder
  ${IfThen} $R6 = 1 ${|} Abort ${|}
FunctionEnd

; Makes $INSTDIR, with each folder above it that is not there yet, before
; anything is put in. Made right inside Program Files, it inherits Program
; Files' own rights. Anywhere else it is made with PROGRAM_FOLDER_SDDL's
; rights and owner in the same step. Found there, it is used only when the
; record names it (given PROGRAM_FOLDER_SDDL's rights outside Program
; Files, as an earlier install of ours has them); one that someone else
; made, even since the folder page, is refused. Its owner and identity are
; then kept (remember_program_folder). $R6: 1 when the folder cannot be
; made or used ($refusal says why), else 0.
Function make_program_folder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $R2
  Push $R5
  StrCpy $R6 0
  Call is_ours
  StrCpy $0 $INSTDIR
  Call parent_folder
  StrCpy $4 0
  ${IfThen} $0 == $PROGRAMFILES64 ${|} StrCpy $4 1 ${|}

  StrCpy $1 0
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${PROGRAM_FOLDER_SDDL}", i 1, *p .r1, p 0) i .r0 ?e'
  Pop $R2
  ${If} $0 = 0
  ${OrIf} $1 P= 0
    StrCpy $1 0
    StrCpy $R6 1
    StrCpy $refusal "Nao foi possivel preparar a pasta $INSTDIR (erro $R2)."
  ${EndIf}
  ; SECURITY_ATTRIBUTES on 64-bit Windows: the length, 4 bytes of padding,
  ; the descriptor, the inherit flag and its padding. None right inside
  ; Program Files.
  StrCpy $R5 0
  ${If} $R6 = 0
  ${AndIf} $4 = 0
    System::Call '*(i 24, i 0, p r1, i 0, i 0) p .R5'
  ${EndIf}

  ; The folders not there yet, from the top down. $2: 1 once $INSTDIR is
  ; made here.
  StrCpy $2 0
  StrCpy $3 0
  StrCpy $0 $INSTDIR
  ${Do}
    System::Call 'kernel32::GetFileAttributesW(w r0) i .r5'
    ${IfThen} $5 <> -1 ${|} ${ExitDo} ${|}
    Push $0
    IntOp $3 $3 + 1
    Call parent_folder
  ${LoopUntil} $0 == ""
  ${DoWhile} $3 > 0
    Pop $0
    IntOp $3 $3 - 1
    ${If} $R6 = 0
      System::Call 'kernel32::CreateDirectoryW(w r0, p R5) i .r5 ?e'
      Pop $R2
      ${If} $5 <> 0
        ${IfThen} $0 == $INSTDIR ${|} StrCpy $2 1 ${|}
      ${ElseIf} $0 == $INSTDIR
      ${AndIf} $R2 = 183
        ; ERROR_ALREADY_EXISTS: made meanwhile by someone else.
        StrCpy $R6 1
        StrCpy $refusal "${ALREADY_THERE_TEXT}"
      ${Else}
        StrCpy $R6 1
        StrCpy $refusal "Nao foi possivel criar a pasta $0 (erro $R2). Escolha outra pasta."
      ${EndIf}
    ${EndIf}
  ${Loop}

  ; Found: ours only if the record names it; then given our rights (its
  ; owner, and its rights, passed on to what it holds), except an earlier
  ; install of ours right inside Program Files, which keeps its own.
  ${If} $R6 = 0
  ${AndIf} $2 = 0
    ${If} $R8 = 0
      StrCpy $R6 1
      StrCpy $refusal "${ALREADY_THERE_TEXT}"
    ${ElseIf} $4 = 0
      System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r3, *i .r5)'
      System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r5, *p .r0, *i .r5)'
      ; SE_FILE_OBJECT; OWNER_ | DACL_ | PROTECTED_DACL_SECURITY_INFORMATION
      System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r3, p 0, p r0, p 0) i .r5'
      ${If} $5 <> 0
        StrCpy $R6 1
        StrCpy $refusal "Nao foi possivel proteger a pasta $INSTDIR (erro $5). Escolha outra pasta."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${IfThen} $R6 = 0 ${|} Call remember_program_folder ${|}

  ${If} $R5 P<> 0
    System::Free $R5
  ${EndIf}
  ${If} $1 P<> 0
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  Pop $R5
  Pop $R2
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $0: a handle on $INSTDIR itself, never on what a link there points at, or
; -1 ($1: Windows' error). While it is open, others may read and write in
; the folder, but not remove or rename it (no FILE_SHARE_DELETE; Windows
; weighs a handle's sharing only when it has data access, hence
; FILE_LIST_DIRECTORY). READ_CONTROL | FILE_READ_ATTRIBUTES |
; FILE_LIST_DIRECTORY; FILE_SHARE_READ | FILE_SHARE_WRITE; OPEN_EXISTING;
; FILE_FLAG_BACKUP_SEMANTICS (a folder) | FILE_FLAG_OPEN_REPARSE_POINT.
!macro TOLVANE_OPEN_PROGRAM_FOLDER
  System::Call 'kernel32::CreateFileW(w "$INSTDIR", i 0x20081, i 3, p 0, i 3, i 0x02200000, p 0) i .r0 ?e'
  Pop $1
!macroend

; From a handle on a folder, $0: $1, 0 when its information cannot be
; read; $2, its attributes as far as a folder (0x10) and a reparse point
; (0x400) go; $3, its identity, "<volume serial>:<file ID>" (what
; BY_HANDLE_FILE_INFORMATION holds: the attributes, three FILETIMEs, the
; volume serial, the size, the links, the file index, high then low).
; Changes $R0 to $R2.
!macro TOLVANE_FOLDER_INFO
  System::Alloc 64
  Pop $3
  System::Call 'kernel32::GetFileInformationByHandle(p r0, p r3) i .r1'
  System::Call '*$3(i .r2, i, i, i, i, i, i, i .R0, i, i, i, i .R1, i .R2)'
  System::Free $3
  IntOp $2 $2 & 0x410
  StrCpy $3 "$R0:$R1:$R2"
!macroend

; $folder_owner and $folder_id: those of $INSTDIR now, just made or found;
; 0 and empty when they cannot be read (check_program_folder then refuses
; the folder).
Function remember_program_folder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $R0
  Push $R1
  Push $R2
  ${If} $folder_owner P<> 0
    System::Free $folder_owner
  ${EndIf}
  StrCpy $folder_owner 0
  StrCpy $folder_id ""
  !insertmacro TOLVANE_OPEN_PROGRAM_FOLDER
  ${If} $0 <> -1
    !insertmacro TOLVANE_FOLDER_INFO
    ${IfThen} $1 <> 0 ${|} StrCpy $folder_id $3 ${|}
    ; SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION
    System::Call 'advapi32::GetSecurityInfo(p r0, i 1, i 1, *p .r2, p 0, p 0, p 0, *p .r3) i .r1'
    ${If} $1 = 0
      System::Call 'advapi32::GetLengthSid(p r2) i .r1'
      System::Alloc $1
      Pop $folder_owner
      System::Call 'advapi32::CopySid(i r1, p $folder_owner, p r2) i .r1'
      ${If} $1 = 0
        System::Free $folder_owner
        StrCpy $folder_owner 0
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r3)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function close_program_folder
  ${If} $folder_handle <> 0
    System::Call 'kernel32::CloseHandle(p $folder_handle)'
  ${EndIf}
  StrCpy $folder_handle 0
FunctionEnd

; $INSTDIR checked again, as it is now: still a folder and no link (and no
; folder above it a link or one another user may change:
; check_folder_chain), the very folder made or found (its identity), and
; owned by $folder_owner, the owner it was made or found with (another user
; cannot give a folder of theirs that owner). Then held open
; ($folder_handle) until the copy is done, so that on Windows it cannot be
; removed or renamed meanwhile. $R6: 1 when it fails ($refusal says why;
; nothing held), else 0.
Function check_program_folder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Call close_program_folder
  StrCpy $R6 0
  Call check_folder_chain
  ${If} $R4 == "link"
    StrCpy $R6 1
    StrCpy $refusal "${LINK_TEXT}"
  ${ElseIf} $R4 != ""
    StrCpy $R6 1
    StrCpy $refusal "${OTHERS_TEXT}"
  ${Else}
    StrCpy $R6 1
    StrCpy $refusal "A pasta $INSTDIR mudou durante a instalacao: nada foi copiado para ela."
    !insertmacro TOLVANE_OPEN_PROGRAM_FOLDER
    ${If} $0 <> -1
      StrCpy $folder_handle $0
      !insertmacro TOLVANE_FOLDER_INFO
      ${If} $1 <> 0
      ${AndIf} $2 = 0x10
      ${AndIf} $3 == $folder_id
      ${AndIf} $folder_owner P<> 0
        ; SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION
        System::Call 'advapi32::GetSecurityInfo(p r0, i 1, i 1, *p .r2, p 0, p 0, p 0, *p .r1) i .R4'
        ${If} $R4 = 0
          System::Call 'advapi32::EqualSid(p r2, p $folder_owner) i .R4'
          ${IfThen} $R4 <> 0 ${|} StrCpy $R6 0 ${|}
          System::Call 'kernel32::LocalFree(p r1)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${IfThen} $R6 = 1 ${|} Call close_program_folder ${|}
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; For the installer's own tests: with /TESTPAUSE=<file> on the command line,
; it writes <file> once the program's folder is made and waits (two minutes
; at most) until the test has removed it, so that the test can change the
; folder right before the copy. Without it, this does nothing.
Function test_pause
  Push $0
  Push $1
  Push $2
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/TESTPAUSE=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    FileOpen $2 $1 w
    FileClose $2
    StrCpy $2 0
    ${DoWhile} ${FileExists} $1
      ${IfThen} $2 >= 1200 ${|} ${ExitDo} ${|}
      Sleep 100
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call init_trusted_sids
  Call wait_until_closed
  ; The choice of an earlier install holds: a Desktop shortcut that is there
  ; is kept (and made again), also by a silent install.
  ${If} ${FileExists} "$DESKTOP\${SHORTCUT}"
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ; Silent, the folder of /D= goes where the folder page's would, or is
  ; refused before anything is changed.
  ${If} ${Silent}
    Call choose_own_folder
    ${If} $R6 = 1
      SetErrorLevel 2
      Quit
    ${EndIf}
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
