; The comparison installer of bench/run: the same tree as the setup's bench
; payload, installed silently (/S) into the folder given with /D=, with an
; uninstaller that removes it again. Built twice by bench/run:
;   makensis -DTREE=<tree> -DOUTFILE=<exe> -DCOMPRESSOR=zlib bench.nsi
;   makensis -DTREE=<tree> -DOUTFILE=<exe> -DCOMPRESSOR=lzma -DSOLID bench.nsi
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

Section "Files"
  SetOutPath "$INSTDIR"
  File /r "${TREE}/*.*"
  WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR"
SectionEnd
