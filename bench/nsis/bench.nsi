; The comparison installer of bench/run: the same tree as the setup's bench
; payload, installed silently (/S) into the folder given with /D=, with an
; uninstaller that removes it again. Built three times by bench/run:
;   makensis -DTREE=<tree> -DOUTFILE=<exe> -DCOMPRESSOR=zlib bench.nsi
;   makensis -DTREE=<tree> -DOUTFILE=<exe> -DCOMPRESSOR=lzma -DSOLID bench.nsi
;   makensis -DTREE=<tree> -DOUTFILE=<exe> -DCOMPRESSOR=zlib -DPROGRESS bench.nsi
; The last is run without /S: its progress page (the bar alone, details
; hidden) is the only page, and it closes itself when the copy is done.
!ifndef TREE
  !error "TREE (the folder to install) is required"
!endif
!ifndef OUTFILE
  !error "OUTFILE is required"
!endif
!ifndef COMPRESSOR
  !define COMPRESSOR zlib
!endif

Unicode false
!ifdef SOLID
  SetCompressor /SOLID /FINAL ${COMPRESSOR}
!else
  SetCompressor /FINAL ${COMPRESSOR}
!endif
Name "Bench"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\BenchNsis"
RequestExecutionLevel admin
SilentInstall normal
ShowInstDetails nevershow
ShowUninstDetails nevershow
; Like the setup: files keep their stored times, no CRC check is skipped.
CRCCheck on
!ifdef PROGRESS
  Page instfiles
  AutoCloseWindow true
!endif

Section "Files"
  SetOutPath "$INSTDIR"
  File /r "${TREE}/*.*"
  WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR"
SectionEnd
