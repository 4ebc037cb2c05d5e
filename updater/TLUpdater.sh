#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a Tunelance update. Started by TLUpdater with the downloaded update image: a gzip'ed
# tar archive whose members are paths below the installation prefix (bin/Tunelance,
# lib/tunelance/TLUpdater, ...).
#
#   TLUpdater.sh [--no-keep] IMAGE [PREFIX]
#
# PREFIX defaults to the installation this script belongs to: the script lies in
# PREFIX/lib/tunelance, and PREFIX/bin/Tunelance exists. A build folder holds the script beside the
# updater as well, but is no installation: there the script refuses unless PREFIX is given.
#
# The image may hold plain files and folders only, under relative names that stay below PREFIX:
# no symbolic or hard links, no devices or pipes, no absolute names, no "..", no control
# characters. It is unpacked into a staging folder inside PREFIX first and checked again there.
# Nothing is written through a symbolic link in PREFIX, and a file never replaces a folder (or the
# other way round): such an image is refused before anything changes. Then every file replaces its
# namesake; when one cannot be put in place, exactly what was done is undone: the files placed go,
# the files set aside come back and the folders made are removed. An installation that was killed
# midway leaves that record in PREFIX; the next run of the script, whatever its image, undoes it
# first.
#
# After a successful installation the script's folder holds the new image as TLUpdater.dmg and the
# files it replaced, as an archive of the same form, as TLUpdater.dmg.old: the previous version,
# which the updater's Rollback installs again with --no-keep (the updater keeps the images itself
# then, and the script leaves them alone).
#
# Exit status: 0 installed; 1 bad arguments, no installation found, or an image that cannot be read
# or is refused; 2 PREFIX is not writable or has too little free space; 3 the installation failed
# and was undone; 4 the installation failed and could not be undone completely (the message names
# the folder that holds the files set aside).
set -u

me=TLUpdater.sh
say() { printf '%s: %s\n' "$me" "$*" >&2; }

keep=yes
if [ "${1-}" = --no-keep ]; then
    keep=no
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    say "usage: $me [--no-keep] IMAGE [PREFIX]"
    exit 1
fi
image=$1
here=$(cd "$(dirname "$0")" && pwd -P) || { say "cannot find the script's own folder"; exit 1; }
if [ $# -eq 2 ]; then
    prefix=$2
    if [ ! -d "$prefix" ]; then
        say "the installation folder $prefix does not exist"
        exit 1
    fi
else
    prefix=$here/../..
    if [ ! -f "$prefix/bin/Tunelance" ]; then
        say "$here is not the folder of an installed Tunelance (PREFIX/lib/tunelance beside PREFIX/bin/Tunelance); a build folder is brought up to date by building it"
        exit 1
    fi
fi
prefix=$(cd "$prefix" && pwd -P) || { say "cannot enter the installation folder $prefix"; exit 1; }

# Takes back what the journal in folder $1 (an installation's working folder) says was done: the
# files placed go, the files set aside come back and the folders made are removed.
undo() {
    w=$1
    undone=yes
    tac "$w/placed" >"$w/placed.rev" || undone=no
    while IFS= read -r rel; do
        # Only what was moved in goes: the staging copy is gone once a file is in place.
        if [ ! -e "$w/new/$rel" ]; then
            rm -f "$prefix/$rel" || undone=no
        fi
    done <"$w/placed.rev"
    tac "$w/saved" >"$w/saved.rev" || undone=no
    while IFS= read -r rel; do
        if [ -f "$w/old/$rel" ]; then
            mv -fT "$w/old/$rel" "$prefix/$rel" || undone=no
        fi
    done <"$w/saved.rev"
    tac "$w/made" >"$w/made.rev" || undone=no
    while IFS= read -r dir; do
        if [ -d "$dir" ]; then
            rmdir "$dir" || undone=no
        fi
    done <"$w/made.rev"
    [ $undone = yes ]
}

# Whether the journal in folder $1 names only places inside PREFIX: it is read back from the disk,
# so a line naming a file by an absolute path or through "..", or a folder not in PREFIX, makes
# the whole journal untrusted.
journal_inside() {
    ! grep -q -E '^/|(^|/)\.\.(/|$)' "$1/placed" "$1/saved" 2>/dev/null \
        && inside="$prefix/" awk 'index($0, ENVIRON["inside"]) != 1 || $0 ~ /(^|\/)\.\.(\/|$)/ { bad = 1 }
            END { exit bad }' "$1/made"
}

# A working folder left in PREFIX by an installation that was killed: its journal says what it had
# done, and the previous version is put back before anything else happens. The folder of an
# installation still running (its process alive) is left alone; one that had placed every file
# only goes.
for left in "$prefix"/.tlupdate.*; do
    [ -d "$left" ] || continue
    pid=$(cat "$left/pid" 2>/dev/null)
    case $pid in
        '' | *[!0-9]*) ;;
        *) if kill -0 "$pid" 2>/dev/null; then continue; fi ;;
    esac
    if [ -f "$left/made" ] && [ ! -e "$left/done" ]; then
        if ! journal_inside "$left"; then
            say "an interrupted installation left $left, whose record names files outside $prefix: it was not undone, and nothing was installed"
            exit 4
        fi
        if ! undo "$left"; then
            say "an interrupted installation could not be undone completely: the files it replaced are in $left/old"
            exit 4
        fi
        say "an interrupted installation was undone and the previous version is back in $prefix"
    fi
    rm -rf "$left"
done
case $image in
    /*) ;;
    *) image=$(pwd)/$image ;;
esac
if [ ! -f "$image" ] || [ ! -r "$image" ]; then
    say "the update image $image cannot be read"
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tlupdate.XXXXXX") || { say "cannot make a scratch folder"; exit 1; }
work=
cleanup() {
    rm -rf "$scratch"
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

refuse() {
    say "the update image $image $*; nothing was installed"
    exit 1
}

# The listing, one member a line: names are escaped (a line feed shows as "\n"), in a UTF-8 locale
# so that only control characters and bytes that are not UTF-8 come out escaped.
list() { LC_ALL=C.UTF-8 tar -tzPf "$image" --quoting-style=escape "$@"; }
if ! list >"$scratch/names" 2>"$scratch/err" || ! list -v --numeric-owner >"$scratch/long" 2>>"$scratch/err"; then
    say "the update image $image is not a readable archive: $(head -c 600 "$scratch/err" | tr '\n' ' ')"
    exit 1
fi
if [ ! -s "$scratch/names" ]; then
    say "the update image $image is empty"
    exit 1
fi
if [ "$(wc -l <"$scratch/names")" -ne "$(wc -l <"$scratch/long")" ]; then
    refuse "cannot be listed member by member"
fi

# Plain files ("-") and folders ("d") only.
bad=$(awk 'NR == FNR { t[FNR] = substr($0, 1, 1); next }
    t[FNR] != "-" && t[FNR] != "d" { print t[FNR] " " $0; exit }' "$scratch/long" "$scratch/names")
if [ -n "$bad" ]; then
    case ${bad%% *} in
        l) kind="a symbolic link" ;;
        h) kind="a hard link" ;;
        b | c) kind="a device node" ;;
        p) kind="a named pipe" ;;
        *) kind="a special file" ;;
    esac
    refuse "holds $kind, ${bad#? }: only plain files and folders are installed"
fi
if bad=$(grep -m1 '^/' "$scratch/names"); then
    refuse "names a file by an absolute path, $bad"
fi
# Escaped characters other than the backslash itself: control characters, or bytes not UTF-8.
if bad=$(sed 's/\\\\//g' "$scratch/names" | grep -m1 '\\'); then
    refuse "names a file with a control character or with bytes that are not UTF-8, $bad"
fi
if bad=$(grep -m1 -E '(^|/)\.\.(/|$)' "$scratch/names"); then
    refuse "names a file outside the installation folder, $bad"
fi

# The declared sizes must fit: the whole image is unpacked inside PREFIX before anything moves.
need=$(awk 'substr($0, 1, 1) == "-" { s += $3 } END { printf "%.0f", s / 1024 + 64 }' "$scratch/long")
free=$(df -Pk "$prefix" 2>/dev/null | awk 'NR == 2 { print $4 }')
case $free in
    '' | *[!0-9]*) ;;
    *)
        if [ "$need" -gt "$free" ]; then
            say "cannot install into $prefix: the update needs $need kB and only $free kB are free; nothing was installed"
            exit 2
        fi
        ;;
esac

# A writable prefix is one where a folder can be made (also catches read-only mounts).
if [ ! -w "$prefix" ] || ! work=$(mktemp -d "$prefix/.tlupdate.XXXXXX" 2>/dev/null); then
    work=
    say "cannot install into $prefix: the folder is not writable (run the update as a user who may change it)"
    exit 2
fi
# The process that owns the folder: a later run leaves the folder of a running installation alone.
printf '%s\n' $$ >"$work/pid"
if ! mkdir "$work/new" "$work/old" || ! : >"$work/placed" || ! : >"$work/saved" || ! : >"$work/made"; then
    say "cannot prepare $work; nothing was installed"
    exit 3
fi

if ! tar -xzf "$image" -C "$work/new" --no-same-owner 2>"$work/err"; then
    say "the update image $image could not be unpacked: $(head -c 600 "$work/err" | tr '\n' ' ')"
    exit 3
fi
# Folders of the image may be read-only: in the staging folder they must let their files go.
chmod -R u+rwX "$work/new" 2>/dev/null
# What tar made must be what the listing promised.
if [ -n "$(cd "$work/new" && LC_ALL=C find . \( \( ! -type f ! -type d \) \
    -o \( -type f -links +1 \) -o -name '*[[:cntrl:]]*' \) -print -quit)" ]; then
    refuse "unpacks to something other than plain files and folders"
fi
if ! (cd "$work/new" && find . -type f -print) | sed 's|^\./||' | LC_ALL=C sort >"$work/files"; then
    say "cannot list the unpacked update in $work; nothing was installed"
    exit 3
fi

# Every file's path in PREFIX: no symbolic link on the way, folders where folders are needed,
# and at the end nothing but a plain file (or nothing).
blocked() {
    p=$prefix
    rest=$1
    while :; do
        case $rest in
            */*) p=$p/${rest%%/*} rest=${rest#*/} ;;
            *) p=$p/$rest rest= ;;
        esac
        if [ -L "$p" ]; then
            echo "$p is a symbolic link, and the update is not written through one"
            return 0
        fi
        if [ -z "$rest" ]; then
            if [ -e "$p" ] && [ ! -f "$p" ]; then
                echo "$p is in the way: it is not a plain file"
                return 0
            fi
            return 1
        fi
        if [ -e "$p" ] && [ ! -d "$p" ]; then
            echo "$p is in the way: it is not a folder"
            return 0
        fi
    done
}
while IFS= read -r rel; do
    if why=$(blocked "$rel"); then
        refuse "cannot be installed into $prefix: $why"
    fi
done <"$work/files"

# Each step is written down before it is taken, so that the undo takes back exactly what was done.
failed=
# The last line a failed step wrote, without the program's name in front.
reason() { tail -n 1 "$work/err" 2>/dev/null | sed 's/^[a-z]*: //'; }
place() {
    rel=$1
    target=$prefix/$rel
    dir=$prefix
    rest=$rel
    while :; do
        case $rest in
            */*) dir=$dir/${rest%%/*} rest=${rest#*/} ;;
            *) break ;;
        esac
        if [ ! -d "$dir" ]; then
            printf '%s\n' "$dir" >>"$work/made" && mkdir "$dir" 2>"$work/err" || {
                failed="could not make the folder $dir: $(reason)"
                return 1
            }
        fi
    done
    if [ -f "$target" ]; then
        printf '%s\n' "$rel" >>"$work/saved" && mkdir -p "$(dirname "$work/old/$rel")" \
            && mv -fT "$target" "$work/old/$rel" 2>"$work/err" || {
            failed="could not set $target aside: $(reason)"
            return 1
        }
    fi
    printf '%s\n' "$rel" >>"$work/placed" && mv -T "$work/new/$rel" "$target" 2>"$work/err" || {
        failed="could not install $target: $(reason)"
        return 1
    }
}


while IFS= read -r rel; do
    place "$rel" || break
done <"$work/files"

if [ -n "$failed" ]; then
    if undo "$work"; then
        say "$failed; the installation was undone and the previous version is unchanged"
        exit 3
    fi
    kept=$work
    work=
    say "$failed, and the installation could not be undone completely: the files it replaced are in $kept/old"
    exit 4
fi

: >"$work/done"
if [ $keep = no ]; then
    exit 0
fi
# Keep the previous version for the rollback: the replaced files as TLUpdater.dmg.old, the new
# image as TLUpdater.dmg. A failure here leaves the new version installed and says so.
if (cd "$work/old" && tar -czf "$work/previous.dmg" .) \
    && cp "$image" "$work/current.dmg" \
    && mv -f "$work/previous.dmg" "$here/TLUpdater.dmg.old" \
    && mv -f "$work/current.dmg" "$here/TLUpdater.dmg"; then
    exit 0
fi
say "the update is installed, but the previous version could not be kept in $here for a rollback"
exit 0
