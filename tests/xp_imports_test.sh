#!/usr/bin/env bash
# The shipped programs load on Windows XP SP3: every function they import
# is one XP SP3 exports (xp_sp3_exports.txt), and their headers ask for no
# newer system than XP (subsystem and system version 5.1 at most).
#   xp_imports_test.sh OBJDUMP EXPORT_LIST PROGRAM...
set -uo pipefail
objdump=$1
exports=$2
shift 2

known=$(grep -v '^#' "$exports")
failed=0
for program in "$@"; do
    name=$(basename "$program")
    header=$("$objdump" -p "$program") || { echo "$name: objdump cannot read it"; failed=1; continue; }
    # "DLL Name: KERNEL32.dll", then one line per import: address, hint,
    # name (an import by ordinal has no name: "#hint").
    imports=$(awk '
        /^\tDLL Name: / { library = tolower($3); next }
        /^$/ { library = "" }
        library != "" && /^\t[0-9a-f]+\t/ {
            name = NF >= 3 ? $3 : "#" $2
            print library, name
        }' <<<"$header" | sort -u)
    if ! grep -q '^kernel32\.dll ' <<<"$imports"; then
        echo "$name: no imports of kernel32.dll read from objdump's output; the test cannot check this program"
        failed=1
        continue
    fi
    missing=0
    while read -r library function; do
        if ! grep -qxF "$library $function" <<<"$known"; then
            missing=$((missing + 1))
            echo "$name imports $function from $library, which Windows XP SP3 does not export:" \
                "the program would not load there. Resolve it at run time (GetProcAddress, with a" \
                "fallback for systems without it); if XP SP3 does export it, add \"$library $function\"" \
                "to $(basename "$exports")."
        fi
    done <<<"$imports"
    [ $missing -eq 0 ] || failed=1
    for field in MajorSubsystemVersion MajorOSystemVersion; do
        minor=${field/Major/Minor}
        major_value=$(awk -v f="$field" '$1 == f { print $2 }' <<<"$header")
        minor_value=$(awk -v f="$minor" '$1 == f { print $2 }' <<<"$header")
        if [ -z "$major_value" ] || [ $((major_value * 100 + minor_value)) -gt 501 ]; then
            echo "$name: its header asks for Windows ${major_value:-?}.${minor_value:-?} ($field), newer than XP (5.1)"
            failed=1
        fi
    done
    count=$(wc -l <<<"$imports")
    echo "$name: $count imports, $missing of them not exported by Windows XP SP3"
done
exit $failed
