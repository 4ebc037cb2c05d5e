#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a Tunelance update. Started by TLUpdater with the downloaded update image: a gzip'ed
# tar archive whose members are paths below the installation prefix (bin/Tunelance,
# lib/tunelance/TLUpdater, ...).
#
#   TLUpdater.sh IMAGE [PREFIX]
#
# PREFIX defaults to the prefix this script is installed under (it lies in PREFIX/lib/tunelance).
# Every file the archive holds replaces its namesake under PREFIX; when one cannot be put in
# place, the files already replaced are put back and nothing is changed. After a successful
# installation the script's folder holds the new image as TLUpdater.dmg and the files it replaced,
# as an archive of the same form, as TLUpdater.dmg.old: the previous version that the updater's
# Rollback brings back. Exit status 0 on success, 1 on bad arguments or an unusable archive,
# 2 when PREFIX is not writable, 3 when the installation failed and was undone.
set -u

me=TLUpdater.sh
say() { printf '%s: %s\n' "$me" "$*" >&2; }

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    say "usage: $me IMAGE [PREFIX]"
    exit 1
fi
image=$1
here=$(cd "$(dirname "$0")" && pwd) || { say "cannot find the script's own folder"; exit 1; }
if [ $# -eq 2 ]; then
    prefix=$2
else
    prefix=$here/../..
fi
if [ ! -d "$prefix" ]; then
    say "the installation folder $prefix does not exist"
    exit 1
fi
prefix=$(cd "$prefix" && pwd) || exit 1
case $image in
    /*) ;;
    *) image=$(pwd)/$image ;;
esac

if [ ! -f "$image" ] || [ ! -r "$image" ]; then
    say "the update image $image cannot be read"
    exit 1
fi

# Every member must be a plain relative path below the prefix.
members=$(tar -tzf "$image" 2>/dev/null) || { say "the update image $image is not a readable archive"; exit 1; }
if [ -z "$members" ]; then
    say "the update image $image is empty"
    exit 1
fi
if printf '%s\n' "$members" | grep -Eq '^/|(^|/)\.\.(/|$)'; then
    say "the update image $image names files outside the installation folder"
    exit 1
fi

# A writable prefix is one where a folder can be made (also catches read-only mounts).
if [ ! -w "$prefix" ] || ! work=$(mktemp -d "$prefix/.tlupdate.XXXXXX" 2>/dev/null); then
    say "cannot install into $prefix: the folder is not writable (run the update as a user who may change it)"
    exit 2
fi
trap 'rm -rf "$work"' EXIT
mkdir "$work/new" "$work/old" || { say "cannot prepare $work"; exit 3; }
: > "$work/placed"
: > "$work/saved"

if ! tar -xzf "$image" -C "$work/new" --no-same-owner 2>"$work/tar.err"; then
    say "the update image $image could not be unpacked: $(cat "$work/tar.err")"
    exit 3
fi

undo() {
    # Newly placed files go, the saved ones come back; the lists are read back to front.
    sed -n '1!G;h;$p' "$work/placed" | while IFS= read -r rel; do
        rm -f "$prefix/$rel"
    done
    sed -n '1!G;h;$p' "$work/saved" | while IFS= read -r rel; do
        mv -f "$work/old/$rel" "$prefix/$rel" || say "could not put back $prefix/$rel (a copy is in $work/old)"
    done
}

files=$(cd "$work/new" && find . \( -type f -o -type l \) -print | sed 's|^\./||' | LC_ALL=C sort)
failed=
nl='
'
oldifs=$IFS
IFS=$nl
set -f
for rel in $files; do
    IFS=$oldifs
    target=$prefix/$rel
    if [ -e "$target" ] || [ -L "$target" ]; then
        if ! mkdir -p "$(dirname "$work/old/$rel")" || ! mv -f "$target" "$work/old/$rel"; then
            failed="could not set $target aside"
            break
        fi
        printf '%s\n' "$rel" >> "$work/saved"
    fi
    if ! mkdir -p "$(dirname "$target")" 2>/dev/null || ! mv -f "$work/new/$rel" "$target" 2>/dev/null; then
        failed="could not install $target"
        break
    fi
    printf '%s\n' "$rel" >> "$work/placed"
done
IFS=$oldifs
set +f

if [ -n "$failed" ]; then
    undo
    say "$failed; the installation was undone and the previous version is unchanged"
    exit 3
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
