#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the release build folder and checks it as a user would get it:
# the desktop entry and AppStream file validate, the package holds the installation layout, its
# dependencies cover what the program links and loads, the file types are recognised, and the
# installed program, unpacked into a scratch root, starts headless with the demo song, opens it
# and quits cleanly with Ctrl+X.
#
#   bash scripts/ci-package.sh [build folder]      (default: build, configured here when missing)
#
# Leaves the package in <build>/packages/ and the scratch root, logs and a screenshot of the
# installed program's window in <build>/package-check/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
app_id=com.veltrane.Tunelance

fail() {
  echo "ci-package: FAILED: $*" >&2
  exit 1
}
step() { echo "ci-package: $*"; }

for tool in cmake cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli update-mime-database gio \
  xvfb-run xdotool xprop readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

# 1. The release build: the two programs, the rendered icons and the demo song.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target Tunelance TLUpdater tl_app_icons tl_demo_song
for f in "$build/demo/demo.mp3" "$build/demo/demo.cdg"; do
  [ -s "$f" ] || fail "the build made no demo song ($f)"
done

# 2. The desktop entry and the software-centre file, as written in the project.
step "validating the desktop entry and the AppStream metainfo"
desktop-file-validate "packaging/$app_id.desktop" || fail "desktop-file-validate rejects packaging/$app_id.desktop"
appstreamcli validate --no-net "packaging/$app_id.metainfo.xml" \
  || fail "appstreamcli rejects packaging/$app_id.metainfo.xml"
# The metainfo's screenshot is one of the project's own.
shots=$(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "packaging/$app_id.metainfo.xml")
[ -n "$shots" ] || fail "the metainfo names no screenshot"
for shot in $shots; do
  [ -s "packaging/screenshots/$shot" ] || fail "the metainfo's screenshot $shot is not in packaging/screenshots/"
done

# 3. The package.
step "making the package"
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log" 2>&1 \
  || { cat "$build/cpack.log" >&2; fail "cpack did not make the package"; }
shopt -s nullglob
debs=("$build"/packages/tunelance_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "expected one tunelance_*.deb in $build/packages, found ${#debs[@]}"
deb=${debs[0]}
step "made $(basename "$deb") ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb"

check=$build/package-check
rm -rf "$check"
mkdir -p "$check"
root=$check/root
dpkg-deb -x "$deb" "$root"

# 4. The layout.
step "checking the installed files"
expect_file() { [ -f "$root/$1" ] || fail "the package has no /$1"; }
expect_exec() { if [ ! -f "$root/$1" ] || [ ! -x "$root/$1" ]; then fail "the package has no executable /$1"; fi; }
expect_exec usr/bin/Tunelance
expect_exec usr/lib/tunelance/TLUpdater
expect_file "usr/share/applications/$app_id.desktop"
expect_file "usr/share/metainfo/$app_id.metainfo.xml"
expect_file "usr/share/mime/packages/$app_id.xml"
expect_file "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
expect_file usr/share/doc/tunelance/copyright
png_size() { # width and height from the PNG header
  local b
  read -ra b <<<"$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' '  ')"
  echo "$(((b[0] << 24) + (b[1] << 16) + (b[2] << 8) + b[3]))x$(((b[4] << 24) + (b[5] << 16) + (b[6] << 8) + b[7]))"
}
for size in 48 256; do
  png=usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  expect_file "$png"
  [ "$(head -c 8 "$root/$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "/$png is not a PNG file"
  got=$(png_size "$root/$png")
  [ "$got" = "${size}x${size}" ] || fail "/$png is $got px, expected ${size}x${size}"
done
# The updater's installation script lies beside the updater once the project has one.
script=$(find updater -name TLUpdater.sh -print -quit)
if [ -n "$script" ]; then
  expect_exec usr/lib/tunelance/TLUpdater.sh
  cmp -s "$script" "$root/usr/lib/tunelance/TLUpdater.sh" || fail "the packaged TLUpdater.sh is not $script"
else
  step "note: updater/ holds no TLUpdater.sh yet, so the package has none"
fi
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "the installed desktop entry is invalid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" \
  || fail "the installed metainfo is invalid"
# The tree as a whole: the metainfo's launchable names the installed desktop entry.
appstreamcli validate-tree --no-net "$root" >"$check/validate-tree.log" 2>&1 \
  || { cat "$check/validate-tree.log" >&2; fail "appstreamcli validate-tree rejects the installed tree"; }

# 5. Dependencies: every library the programs link, and every QML module main.qml imports, comes
#    from a package the .deb depends on, and every package it names exists on Debian.
step "checking the package's dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends"
echo "Depends: $depends"
declare -A depended=()
while IFS= read -r alternatives; do
  known=""
  IFS='|' read -ra names <<<"$alternatives"
  for n in "${names[@]}"; do
    n=$(echo "$n" | sed 's/(.*)//; s/[[:space:]]//g')
    depended[$n]=1
    if dpkg-query -W "$n" >/dev/null 2>&1 || apt-cache show "$n" >/dev/null 2>&1; then known=1; fi
  done
  [ -n "$known" ] || fail "the dependency \"$alternatives\" names no Debian package"
done < <(echo "$depends" | tr ',' '\n')
owner() { # the package that ships a file, or nothing
  local out
  if out=$(dpkg -S "$1" 2>/dev/null); then
    out=${out%%$'\n'*}
    echo "${out%%:*}"
  fi
}
for exe in usr/bin/Tunelance usr/lib/tunelance/TLUpdater; do
  needed=$(readelf -d "$root/$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "/$exe links no shared library at all"
  resolved=$(ldd "$root/$exe") || fail "ldd cannot read /$exe"
  for lib in $needed; do
    # "soname => /path (address)", or "/path (address)" for the dynamic loader.
    path=$(awk -v l="$lib" '
      $1 == l && $3 ~ /^\// { print $3; exit }
      substr($1, length($1) - length(l)) == "/" l { print $1; exit }' <<<"$resolved")
    [ -n "$path" ] || fail "/$exe links $lib, which this system cannot resolve"
    # With merged /usr a library has two names; the package knows one of them.
    pkg=""
    for p in "$path" "$(realpath "$path")" "${path#/usr}" "/usr${path#/usr}"; do
      [ -n "$pkg" ] || pkg=$(owner "$p")
    done
    [ -n "$pkg" ] || fail "no package owns $path (linked by /$exe)"
    [ -n "${depended[$pkg]:-}" ] || fail "/$exe links $lib from $pkg, which the package does not depend on"
  done
done
# The libraries the program loads after its first frame (not among its linked ones).
if [ -f "$build/lazylibraries/libraries.txt" ]; then
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    pkg=""
    # The link-time name (libx.so) belongs to the -dev package; the library itself to the runtime one.
    real=$(realpath "$path")
    for p in "$real" "/usr${real#/usr}" "${real#/usr}"; do
      [ -n "$pkg" ] || pkg=$(owner "$p")
    done
    [ -n "$pkg" ] || fail "no package owns $path (loaded by /usr/bin/Tunelance after its first frame)"
    [ -n "${depended[$pkg]:-}" ] || fail "/usr/bin/Tunelance loads $path from $pkg, which the package does not depend on"
  done <"$build/lazylibraries/libraries.txt"
fi
qml_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt5/qml
[ -d "$qml_dir" ] || fail "cannot find Qt's QML module folder ($qml_dir)"
modules=$(grep -rhoE '^[[:space:]]*import[[:space:]]+[A-Za-z][A-Za-z0-9.]*[[:space:]]+[0-9]+' qml \
  | awk '{ print $2 " " $3 }' | sort -u)
[ -n "$modules" ] || fail "found no QML imports under qml/"
while read -r module major; do
  [ -n "$module" ] || continue
  rel=${module//.//}
  dir=""
  for candidate in "$qml_dir/$rel.$major" "$qml_dir/$rel"; do
    if [ -f "$candidate/qmldir" ]; then dir=$candidate; break; fi
  done
  if [ -z "$dir" ]; then
    # Not a Qt module: it must be one the program registers itself.
    grep -rqE "qmlRegister[A-Za-z]*(<[^>]*>)?\(\"$module\"" --include=*.cpp . \
      || fail "QML module $module $major is neither installed on this system nor registered by the program"
    continue
  fi
  pkg=$(owner "$dir/qmldir")
  [ -n "$pkg" ] || fail "no package owns $dir/qmldir"
  [ -n "${depended[$pkg]:-}" ] || fail "the QML import $module comes from $pkg, which the package does not depend on"
done <<<"$modules"

# 6. File types: the shared MIME database, with the package's types added, recognises a CD+G file
#    and a Tunelance playlist, and still takes a Flash file called .spl for Flash.
step "checking the file types"
mime_root=$check/mime-root
mkdir -p "$mime_root/mime/packages"
cp "$root/usr/share/mime/packages/$app_id.xml" "$mime_root/mime/packages/"
# (It reports a bad file on stderr only, and notes a folder outside the search path there too.)
env XDG_DATA_HOME="$mime_root/no-home" XDG_DATA_DIRS="$mime_root:/usr/share" \
  update-mime-database "$mime_root/mime" 2>"$check/mime.log" || { cat "$check/mime.log" >&2; fail "update-mime-database rejects the package's MIME file"; }
[ ! -s "$check/mime.log" ] || { cat "$check/mime.log" >&2; fail "update-mime-database warns about the package's MIME file"; }
samples=$check/samples
mkdir -p "$samples"
cp "$build/demo/demo.cdg" "$samples/song.cdg"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<spl>\n    <head/>\n    <body>\n        <media src="/music/song.mp3"/>\n    </body>\n</spl>' >"$samples/list.spl"
printf 'FWS\x04\x20\x00\x00\x00\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x0c\x01\x00' >"$samples/movie.spl"
mime_of() {
  env XDG_DATA_HOME="$mime_root/no-home" XDG_DATA_DIRS="$mime_root:/usr/share" \
    gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
}
for pair in song.cdg=application/x-cdg list.spl=application/x-tunelance-playlist \
  movie.spl=application/vnd.adobe.flash.movie; do
  file=${pair%%=*}
  want=${pair#*=}
  got=$(mime_of "$samples/$file")
  [ "$got" = "$want" ] || fail "$file is recognised as \"$got\", expected $want"
  echo "  $file: $got"
done

# 7. The installed program, headless, with the demo song and a home of its own.
step "starting the installed program with the demo song"
home=$check/home
mkdir -p "$home" "$check/runtime" "$check/songs"
chmod 700 "$check/runtime"
cp "$build/demo/demo.mp3" "$build/demo/demo.cdg" "$check/songs/"
cat >"$check/session.sh" <<'EOF'
# Runs inside xvfb-run: starts the program, waits for its window and for the song to be open,
# then ends it with Ctrl+X, the program's own quit key, and reports its exit code.
set -u
root=$1 check=$2
log=$check/program.log
"$root/usr/bin/Tunelance" "$check/songs/demo.mp3" >"$log" 2>&1 &
pid=$!
gone() { ! kill -0 "$pid" 2>/dev/null; }
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tunelance( |$)' | head -1)
if [ -z "$wid" ]; then
  echo "session: no main window within 60 s" >&2
  kill "$pid" 2>/dev/null; wait "$pid"; exit 10
fi
echo "session: main window $wid: $(xdotool getwindowname "$wid")"
xprop -id "$wid" WM_CLASS
xprop -id "$wid" _NET_WM_ICON | head -1 | grep -q 'Icon (' || { echo "session: the window has no icon" >&2; kill "$pid"; wait "$pid"; exit 11; }
echo "session: the window has an icon"
# The song is open once its converted sound and pictures exist and the progress dialog is gone.
temp=$HOME/Documents/Tunelance/temp
opened=""
for _ in $(seq 1 600); do
  gone && break
  if ls "$temp"/*_a.wav "$temp"/*_v.mpg >/dev/null 2>&1 \
    && ! xdotool search --onlyvisible --name '^Opening media' >/dev/null 2>&1; then
    opened=1
    break
  fi
  sleep 0.1
done
if gone; then wait "$pid"; echo "session: the program ended by itself (exit $?)" >&2; exit 12; fi
if [ -z "$opened" ]; then
  echo "session: the demo song was not open within 60 s" >&2
  command -v import >/dev/null && import -window root "$check/installed-window.png"
  kill "$pid"; wait "$pid"; exit 13
fi
echo "session: the demo song is open"
command -v import >/dev/null && import -window root "$check/installed-window.png"
timeout 10 xdotool windowfocus --sync "$wid" || echo "session: could not focus the window" >&2
xdotool key ctrl+x
for _ in $(seq 1 300); do gone && break; sleep 0.1; done
if ! gone; then
  echo "session: the program did not end within 30 s of Ctrl+X" >&2
  kill -KILL "$pid"; wait "$pid"; exit 14
fi
wait "$pid"
rc=$?
echo "session: the program ended with exit code $rc"
exit "$rc"
EOF
set +e
env -u QT_QPA_PLATFORM -u QT_QUICK_CONTROLS_STYLE \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_RUNTIME_DIR="$check/runtime" TUNELANCE_AUDIO=null QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$check/session.sh" "$root" "$check"
rc=$?
set -e
# Errors of the interface (a missing QML module, a script error) end the check too.
qml_errors=""
error_lines='^(qrc|file):.*(Error|is not installed|is not a type|Cannot assign|unavailable)|Could not (load|find) the Qt platform plugin|could not be loaded'
if grep -qE "$error_lines" "$check/program.log"; then
  qml_errors=$(grep -E "$error_lines" "$check/program.log" | sort | uniq -c | sort -rn | head -20)
fi
if [ "$rc" -ne 0 ] || [ -n "$qml_errors" ]; then
  echo "--- the program's output (last 40 lines) ---" >&2
  tail -40 "$check/program.log" >&2
  [ -z "$qml_errors" ] || { echo "--- interface errors ---" >&2; echo "$qml_errors" >&2; }
  fail "the installed program did not start, open the demo song and quit cleanly (exit $rc)"
fi
step "the installed program started, opened the demo song and quit with exit code 0"
step "OK: $deb"
