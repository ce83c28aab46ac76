#!/bin/sh
# The Win32 control under Wine: registration with regsvr32, a JScript and a VBScript host,
# and the C++ host. Everything runs in a fresh Wine prefix, in one wineserver session, under
# xvfb-run so that windows can be created.
#
#   tests/wine/run-wine-tests.sh [build directory] [POSIX build directory]
#       (defaults: build/win32 and build/dev; the POSIX build gives the camera session's
#       transcript that the one under Wine must equal)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/win32}" && pwd)
posix=$(cd "${2:-$here/../../build/dev}" && pwd)

if [ -z "${TESSELO_WINE_INNER:-}" ]; then
    export TESSELO_WINE_INNER=1
    exec xvfb-run -a sh "$0" "$build" "$posix"
fi
# Where the camera's clock stands in both sessions: 2004-05-17 12:34:56.
clock_seconds=1084797296

export WINEDEBUG=-all
export WINEARCH=win32
WINEPREFIX=$(mktemp -d /tmp/tesselo-wine.XXXXXX)
export WINEPREFIX
work=$(mktemp -d /tmp/tesselo-wine-work.XXXXXX)
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -w
# One server for the whole session.
wineserver -p

cp "$build/Tesselo.ocx" "$build/Progress.dll" "$build/win32host.exe" "$build/winecontainer.exe" \
    "$build/LUMENO.sys" \
    "$here"/*.js "$here"/*.vbs "$work"/
cd "$work"

failures=0
pass() { printf 'ok   %s\n' "$1"; }
fail() { printf 'FAIL %s\n' "$1"; failures=$((failures + 1)); }

clsid='HKCR\CLSID\{AF7B3D04-AC1F-4587-94DA-F6B6ACF8EADC}'
# reg's own status: 0 when the key (or value) is there.
query() {
    status=0
    wine reg query "$@" >query.txt 2>/dev/null || status=$?
    tr -d '\r' <query.txt
    return $status
}

# ---- The release build ---------------------------------------------------------------------
if command -v i686-w64-mingw32-objdump >/dev/null; then
    if i686-w64-mingw32-objdump -h Tesselo.ocx | grep -q '\.debug'; then
        fail "Tesselo.ocx carries no debug sections"
    else
        pass "Tesselo.ocx carries no debug sections"
    fi
fi

# ---- Registration ------------------------------------------------------------------------
if wine regsvr32 /s Tesselo.ocx; then pass "regsvr32 Tesselo.ocx"; else fail "regsvr32 Tesselo.ocx"; fi
wine regsvr32 /s Progress.dll || fail "regsvr32 Progress.dll"

expect_value() {  # key, value option, expected text
    if query "$1" $2 | grep -F -q -- "$3"; then pass "$1 $2: $3"; else fail "$1 $2: $3"; fi
}
expect_value "$clsid" "/ve" "QRV Device Lumeno USB Control"
expect_value "$clsid\\InprocServer32" "/ve" "Tesselo.ocx"
expect_value "$clsid\\InprocServer32" "/v ThreadingModel" "Apartment"
expect_value "$clsid\\ProgID" "/ve" "QRV.Device.Lumeno.USBCtrl.1"
expect_value "$clsid\\Version" "/ve" "1.0"
expect_value "$clsid\\MiscStatus\\1" "/ve" "132497"
expect_value "$clsid\\ToolboxBitmap32" "/ve" "Tesselo.ocx, 1"
expect_value "$clsid\\TypeLib" "/ve" "{3E9B80CB-E8DB-45D8-9E15-47B39B83E98A}"
expect_value 'HKCR\QRV.Device.Lumeno.USBCtrl.1\CLSID' "/ve" "{AF7B3D04-AC1F-4587-94DA-F6B6ACF8EADC}"
expect_value 'HKCR\TypeLib\{3E9B80CB-E8DB-45D8-9E15-47B39B83E98A}\1.0' "/ve" "QRV Device Lumeno USB ActiveX Control module"
if query "$clsid\\Control" >/dev/null; then pass "Control key"; else fail "Control key"; fi
# The progress indicator is a control with a type library of its own.
indicator='HKCR\CLSID\{412741B7-CBFE-4059-BA11-F8397C868B5F}'
expect_value "$indicator\\TypeLib" "/ve" "{5660BC3E-51C9-41E8-8971-B159CBF7E7FC}"
expect_value 'HKCR\TypeLib\{5660BC3E-51C9-41E8-8971-B159CBF7E7FC}\1.0' "/ve" "Tesselo Progress Indicator module"
if query "$indicator\\Control" >/dev/null; then pass "indicator Control key"; else fail "indicator Control key"; fi
if query "$clsid\\Implemented Categories\\{85BD28E8-83A6-41AD-B470-9A64DCC20AE6}" >/dev/null; then
    pass "category registered"
else
    fail "category registered"
fi

# ---- Scripting hosts ---------------------------------------------------------------------
if wine cscript //nologo identity.js | tr -d '\r'; then pass "identity.js"; else fail "identity.js"; fi
if wine cscript //nologo connect.vbs | tr -d '\r'; then pass "connect.vbs"; else fail "connect.vbs"; fi
if timeout 60 wine cscript //nologo variables.vbs | tr -d '\r'; then pass "variables.vbs"; else fail "variables.vbs"; fi
if timeout 60 wine cscript //nologo variables.js | tr -d '\r'; then pass "variables.js"; else fail "variables.js"; fi

# ---- Containers ---------------------------------------------------------------------------
# Wine's own ActiveX container (atl.dll) embeds, activates and draws the control; the rest of
# what containers ask is driven directly and from a site of the test's own. Each scenario
# prints its checks; a hung one is cut off. The screenshot is for a person to look at.
for scenario in atl draw interfaces persist site connections propframe; do
    status=0
    TESSELO_PROGRESS_LOG="progress-$scenario.log" timeout 60 wine winecontainer.exe $scenario \
        "$build/container.png" | tr -d '\r' >"container-$scenario.txt" || status=$?
    grep -v '^ok ' "container-$scenario.txt" || true
    if [ "$status" -eq 0 ] && grep -q '^ok ' "container-$scenario.txt"; then
        pass "container $scenario ($(grep -c '^ok ' "container-$scenario.txt") checks)"
    else
        fail "container $scenario (status $status)"
    fi
done

# ---- The C++ host ------------------------------------------------------------------------
expect_host() {  # scenario, expected transcript
    wine win32host.exe "$1" | tr -d '\r' >"host-$1.txt" || true
    if printf '%s\n' "$2" | diff -u - "host-$1.txt"; then pass "win32host $1"; else fail "win32host $1"; fi
}
expect_host identity 'GetVersion 105
GetManufacturer 1514490955
GetComponentSubType 1668117089
GetFlags 4
GetCaption "Lumeno Camera (USB)"
OwnerID 0
OwnerID
OwnerID 4242'
# No driver serves \\.\LUMENO: the search finds no camera.
expect_host connect 'Connect -100002 (SCODE)
IsConnected 0 (SCODE)
connected 0
Connect 0 (SCODE)'

# ---- The kernel-mode driver ----------------------------------------------------------------
drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
cp LUMENO.sys "$drivers/"
service='HKLM\System\CurrentControlSet\Services\LUMENO'
if wine sc create LUMENO type= kernel start= demand binPath= 'C:\windows\system32\drivers\LUMENO.sys' \
    >/dev/null; then
    pass "sc create LUMENO"
else
    fail "sc create LUMENO"
fi
wine reg add "$service\\Parameters" /v ClockSeconds /t REG_DWORD /d $clock_seconds /f >/dev/null 2>&1 ||
    fail "clock parameter"
if wine sc start LUMENO >/dev/null; then pass "sc start LUMENO"; else fail "sc start LUMENO"; fi
if wine sc query LUMENO | tr -d '\r' | grep -q 'STATE.*RUNNING'; then
    pass "LUMENO running"
else
    fail "LUMENO running"
fi
expect_host connect 'Connect 0 (SCODE)
IsConnected 0 (SCODE)
connected 1
Connect 0 (SCODE)'
if timeout 60 wine cscript //nologo variables.vbs connected | tr -d '\r'; then
    pass "variables.vbs with a camera"
else
    fail "variables.vbs with a camera"
fi

# The camera session against the driver, with the indicator in scripted mode, and the same
# session on POSIX against the in-process driver: the transcripts are the same.
export TESSELO_PROGRESS_LOG=progress.log
wine win32host.exe session | tr -d '\r' >session-wine.txt || true
unset TESSELO_PROGRESS_LOG
"$posix/tools/session/camera_session" $clock_seconds >session-posix.txt || true
if grep -q '^GetData file .* 0 size' session-wine.txt && diff -u session-posix.txt session-wine.txt; then
    pass "camera session under Wine equals the POSIX one"
else
    cat session-wine.txt
    fail "camera session under Wine equals the POSIX one"
fi
# The download came in pieces: the indicator was opened, stepped and closed.
if [ -s progress.log ] && [ "$(tr -d '\r' <progress.log | grep -c StepIt || true)" -gt 1 ]; then
    pass "progress indicator stepped through the download"
else
    cat progress.log 2>/dev/null || true
    fail "progress indicator stepped through the download"
fi

# The same session from a control in place in Wine's ATL container: the indicator is sited
# as a child of the container's window, which the indicator logs in scripted mode.
status=0
TESSELO_PROGRESS_LOG=sited.log timeout 120 wine winecontainer.exe indicator | tr -d '\r' \
    >container-indicator.txt || status=$?
grep '^FAIL' container-indicator.txt || true
if [ "$status" -eq 0 ]; then
    pass "container indicator: sited as a child during the download"
else
    fail "container indicator (status $status)"
fi

# ---- Unregistration ----------------------------------------------------------------------
if wine regsvr32 /s /u Tesselo.ocx; then pass "regsvr32 /u Tesselo.ocx"; else fail "regsvr32 /u Tesselo.ocx"; fi
for gone in "$clsid\\InprocServer32" "$clsid\\ProgID" 'HKCR\QRV.Device.Lumeno.USBCtrl.1' \
    'HKCR\TypeLib\{3E9B80CB-E8DB-45D8-9E15-47B39B83E98A}\1.0'; do
    if query "$gone" >/dev/null; then fail "removed: $gone"; else pass "removed: $gone"; fi
done
if query "$clsid\\Implemented Categories\\{85BD28E8-83A6-41AD-B470-9A64DCC20AE6}" >/dev/null; then
    pass "category stays after unregistering"
else
    fail "category stays after unregistering"
fi


echo
if [ "$failures" -eq 0 ]; then echo "Wine suite: all passed"; else echo "Wine suite: $failures failed"; fi
[ "$failures" -eq 0 ]
