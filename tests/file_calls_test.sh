#!/usr/bin/env bash
# The programs' units outside the foundation never call the system's file
# functions themselves: every create, write, delete, rename, copy and folder
# walk goes through the file layer, which acts on handles it has checked
# (foundation/held_objects.h). A call of one of these functions by name (or
# its address taken) anywhere in the programs' sources outside foundation/
# fails this test with the place named. Calls through a table of the
# layer's operations (actions->DeleteFileA, Platform.CopyFileA) are the
# layer's and pass.
#   file_calls_test.sh SOURCE
set -euo pipefail
source_dir=$1

functions='CreateFile[AW]|CreateDirectory(Ex)?[AW]|CopyFile(Ex)?[AW]|MoveFile(Ex|WithProgress)?[AW]'
functions+='|DeleteFile[AW]|RemoveDirectory[AW]|FindFirstFile(Ex)?[AW]|FindNextFile[AW]'
functions+='|SetFileAttributes[AW]|ReplaceFile[AW]|CreateHardLink[AW]|CreateSymbolicLink[AW]'
functions+='|GetTempFileName[AW]|SHFileOperation[AW]?|_lcreat|_lopen|OpenFile|_w?open'
functions+='|_?w?fopen|_?w?freopen|_?w?unlink|_?w?mkdir|_?w?rmdir|_w?remove|_w?rename'

cd "$source_dir"
found=$(find . \( -path ./foundation -o -path ./tests -o -path ./tools -o -path ./bench \
                  -o -path './build*' -o -path ./.git \) -prune -o \
             -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort |
        while read -r file; do
            # Comments aside; then a name not reached through a table.
            sed 's|//.*$||' "$file" |
                grep -nP "(?<!->)(?<!\.)(?<!\* )(?<!\*)\b($functions)\b(?!\s*\)\s*\()" |
                sed "s|^|${file#./}:|" || true
        done)
if [ -n "$found" ]; then
    echo "FAIL: file functions called by name outside the file layer (use foundation/file_access.h"
    echo "or foundation/held_objects.h):"
    echo "$found"
    exit 1
fi
echo "no file function is called by name outside foundation/"
