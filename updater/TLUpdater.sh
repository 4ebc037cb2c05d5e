#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a Tunelance update. Started by TLUpdater with the downloaded update image: a gzip'ed
# tar archive whose members are paths below the installation prefix (bin/Tunelance,
# lib/tunelance/TLUpdater, ...).
#
#   TLUpdater.sh [--no-keep] [--remove LIST] IMAGE [PREFIX]
#
# PREFIX defaults to the installation this script belongs to: the script lies in
# PREFIX/lib/tunelance, and PREFIX/bin/Tunelance exists. A build folder holds the script beside the
# updater as well, but is no installation: there the script refuses unless PREFIX is given.
#
# The image may hold plain files and folders only, under relative names that stay below PREFIX:
# no symbolic or hard links, no devices or pipes, no absolute names, no "..", no control
# characters, nothing in the script's own working folders (PREFIX/.tlupdate*). Files are installed
# without the set-user-ID, set-group-ID and sticky bits, and not writable by others. It is unpacked into a staging folder inside PREFIX first and checked again there.
# Nothing is written through a symbolic link in PREFIX, and a file never replaces a folder (or the
# other way round): such an image is refused before anything changes. Then every file replaces its
# namesake; when one cannot be put in place, exactly what was done is undone: the files placed go,
# the files set aside come back and the folders made are removed. An installation that was killed
# midway leaves that record in PREFIX; the next run of the script, whatever its image, undoes it
# first. Each line of the record is written whole or not at all, and an undo ends by checking
# that every file set aside is back: one that is not is named, and the record with its copy
# stays. Only a record in the script's own form that names nothing outside PREFIX, and nothing
# through a symbolic link, is followed; any other working folder is set aside (renamed
# PREFIX/.tlupdate-aside.*) with a message, and the installation goes on.
#
# Installations from the system's package manager are its to update: the script refuses them.
#
# After a successful installation the script's folder holds the new image as TLUpdater.dmg and the
# files it replaced, as an archive of the same form, as TLUpdater.dmg.old: the previous version,
# which the updater's Rollback installs again with --no-keep (the updater keeps the images itself
# then, and the script leaves them alone). A rollback copy is whole and of the version just
# replaced, or there is none: the copies of the installation before go first. Beside them,
# TLUpdater.dmg.added lists what the installation added: its files, one a line, and the folders
# it made, each with a "/" at the end.
# The rollback hands that list over as --remove LIST: the files go as part of the installation
# (undone with it when it fails), and the folders go afterwards when they are empty. Nothing on
# the list is removed through a symbolic link: such a list is refused.
#
# Exit status: 0 installed; 1 bad arguments, no installation found, or an image that cannot be read
# or is refused; 2 PREFIX is not writable or has too little free space; 3 the installation failed
# and was undone; 4 the installation failed and could not be undone completely (the message names
# the folder that holds the files set aside).
set -u

me=TLUpdater.sh
say() { printf '%s: %s\n' "$me" "$*" >&2; }

keep=yes
removelist=
while :; do
    case ${1-} in
        --no-keep) keep=no; shift ;;
        --remove)
            if [ $# -lt 2 ]; then break; fi
            removelist=$2
            shift 2
            ;;
        *) break ;;
    esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    say "usage: $me [--no-keep] [--remove LIST] IMAGE [PREFIX]"
    exit 1
fi
image=$1

# The first line of the record of this script's working folder, followed by PREFIX on the second.
record_form="TLUpdater.sh installation record 1"

# Whether folder $1 holds the record of an installation into it that ended midway: one killed
# while the program itself was set aside leaves no bin/Tunelance, and must still be undone.
interrupted_in() {
    ii_prefix=$(cd "$1" && pwd -P) || return 1
    for ii_record in "$1"/.tlupdate.*/record; do
        if [ -f "$ii_record" ] && [ "$(sed -n 1p "$ii_record")" = "$record_form" ] \
            && [ "$(sed -n 2p "$ii_record")" = "$ii_prefix" ]; then
            return 0
        fi
    done
    return 1
}

here=$(cd "$(dirname "$0")" && pwd -P) || { say "cannot find the script's own folder"; exit 1; }
if [ $# -eq 2 ]; then
    prefix=$2
    if [ ! -d "$prefix" ]; then
        say "the installation folder $prefix does not exist"
        exit 1
    fi
else
    prefix=$here/../..
    if [ ! -f "$prefix/bin/Tunelance" ] && ! interrupted_in "$prefix"; then
        say "$here is not the folder of an installed Tunelance (PREFIX/lib/tunelance beside PREFIX/bin/Tunelance); a build folder is brought up to date by building it"
        exit 1
    fi
fi
prefix=$(cd "$prefix" && pwd -P) || { say "cannot enter the installation folder $prefix"; exit 1; }

# A program the system's package manager installed is updated by it, not by this script.
if command -v dpkg-query >/dev/null 2>&1 \
    && owner=$(dpkg-query -S "$prefix/bin/Tunelance" 2>/dev/null) && [ -n "$owner" ]; then
    say "Tunelance in $prefix was installed by the system's package manager (package ${owner%%:*}), which updates it: use the system's software updates instead; nothing was installed"
    exit 1
fi

# Whether a component of path $2 below folder $1 (the last one included) is a symbolic link; if
# so, $link names it. Nothing is followed, removed or written through a link in PREFIX.
has_link() {
    link=$1
    hl_rest=$2
    while [ -n "$hl_rest" ]; do
        case $hl_rest in
            */*) link=$link/${hl_rest%%/*} hl_rest=${hl_rest#*/} ;;
            *) link=$link/$hl_rest hl_rest= ;;
        esac
        if [ -L "$link" ]; then
            return 0
        fi
    done
    link=
    return 1
}

# A journal line is written whole or not at all: a write the disk cannot take is cut back to the
# lines before it, and the step it was to announce is not taken.
note() {
    if printf '%s\n' "$2" >>"$1" 2>/dev/null; then
        return 0
    fi
    nt_size=$(head -n "$(wc -l <"$1")" "$1" | wc -c) && truncate -s "$nt_size" "$1"
    return 1
}

# The lines of journal $1 that end in a line feed. A last line without one was never written
# whole, so its step was never taken: it is not followed.
whole_lines() {
    wl_n=$(wc -l <"$1") && head -n "$wl_n" "$1"
}

# The lines of the journals in folder $1, last first, into jplaced, jsaved and jmade; read into
# memory, since the disk may be full.
read_journals() {
    [ -r "$1/placed" ] && [ -r "$1/saved" ] && [ -r "$1/made" ] \
        && jplaced=$(whole_lines "$1/placed" | tac) && jsaved=$(whole_lines "$1/saved" | tac) \
        && jmade=$(whole_lines "$1/made" | tac)
}

# Takes back what the journal in folder $1 (an installation's working folder) says was done: the
# files placed go, the files set aside come back and the folders made are removed. Then every
# copy must be back: each one that is not is named, and false is returned (the folder, with the
# copies, is to stay).
undo() {
    w=$1
    undone=yes
    if ! read_journals "$w"; then
        say "cannot read the journal of the installation in $w"
        return 1
    fi
    ud_ifs=$IFS
    IFS='
'
    set -f
    for rel in $jplaced; do
        # Only what was moved in goes: the staging copy is gone once a file is in place.
        if has_link "$prefix" "$rel" || has_link "$w/new" "$rel"; then
            say "$prefix/$rel was left as it is: $link is a symbolic link"
            undone=no
        elif [ ! -e "$w/new/$rel" ] && [ -e "$prefix/$rel" ]; then
            rm -f "$prefix/$rel" || undone=no
        fi
    done
    for rel in $jsaved; do
        if has_link "$prefix" "$rel" || has_link "$w/old" "$rel"; then
            say "$prefix/$rel was not put back: $link is a symbolic link"
            undone=no
        elif [ -f "$w/old/$rel" ]; then
            mv -fT "$w/old/$rel" "$prefix/$rel" || undone=no
        fi
    done
    for dir in $jmade; do
        if has_link "$prefix" "${dir#"$prefix"/}"; then
            say "the folder $dir was left: $link is a symbolic link"
            undone=no
        elif [ -d "$dir" ]; then
            rmdir "$dir" || undone=no
        fi
    done
    # What is still among the copies is missing from PREFIX, whatever the journal said.
    if ud_kept=$(cd "$w/old" && find . ! -type d -print); then
        for rel in $ud_kept; do
            say "the previous version of $prefix/${rel#./} is missing there; it is kept as $w/old/${rel#./}"
            undone=no
        done
    else
        undone=no
    fi
    set +f
    IFS=$ud_ifs
    [ $undone = yes ]
}

# Whether the journal in folder $1 is sound and names only places inside PREFIX: it is read back
# from the disk, so a line naming a file by an absolute path or through "..", an empty line, a line
# with a control character, a folder not in PREFIX or a path through a symbolic link in PREFIX
# makes the whole journal untrusted. A last line without its line feed is not followed (the step
# it announced was never taken) and is not judged.
journal_inside() {
    read_journals "$1" || return 1
    for f in placed saved; do
        if whole_lines "$1/$f" | LC_ALL=C grep -q -E '^$|^/|(^|/)\.\.(/|$)|[[:cntrl:]]'; then
            return 1
        fi
    done
    whole_lines "$1/made" | inside="$prefix/" awk 'index($0, ENVIRON["inside"]) != 1 || $0 ~ /(^|\/)\.\.(\/|$)/ { bad = 1 }
        END { exit bad }' || return 1
    ji_ifs=$IFS
    IFS='
'
    set -f
    ji_sound=yes
    for rel in $jplaced $jsaved; do
        if has_link "$prefix" "$rel"; then ji_sound=no; fi
    done
    for dir in $jmade; do
        if has_link "$prefix" "${dir#"$prefix"/}"; then ji_sound=no; fi
    done
    set +f
    IFS=$ji_ifs
    [ $ji_sound = yes ]
}

# Whether folder $1 holds a record this script wrote for this PREFIX: its first lines, its process
# id, and its journals and staging folders, none of them through a symbolic link and none holding
# one (an image holds no links, and the copies set aside are plain files).
own_record() {
    [ ! -L "$1" ] && [ -f "$1/record" ] && [ ! -L "$1/record" ] && [ "$(sed -n 1p "$1/record")" = "$record_form" ] \
        && [ "$(sed -n 2p "$1/record")" = "$prefix" ] && [ "$(wc -l <"$1/record")" -eq 2 ] || return 1
    case $(cat "$1/pid" 2>/dev/null) in
        '' | *[!0-9]*) return 1 ;;
    esac
    for f in placed saved made; do
        [ -f "$1/$f" ] && [ ! -L "$1/$f" ] || return 1
    done
    for d in new old; do
        [ -d "$1/$d" ] && [ ! -L "$1/$d" ] || return 1
    done
    [ -z "$(find "$1/new" "$1/old" -type l -print 2>/dev/null | head -n 1)" ] || return 1
    journal_inside "$1"
}

# Moves folder $1 out of the way of every later run, under a name no run looks at.
set_aside() {
    aside=$prefix/.tlupdate-aside.${1##*/.tlupdate.}
    if [ -e "$aside" ] || [ -L "$aside" ]; then
        aside=$(mktemp -u "$prefix/.tlupdate-aside.XXXXXX")
    fi
    mv -T "$1" "$aside"
}

# A working folder left in PREFIX by an installation that was killed: its journal says what it had
# done, and the previous version is put back before anything else happens. The folder of an
# installation still running (its process alive) is left alone; one that had placed every file
# only goes. A folder whose record this script did not write is not followed: it is set aside.
for left in "$prefix"/.tlupdate.*; do
    [ -d "$left" ] || continue
    pid=$(cat "$left/pid" 2>/dev/null)
    case $pid in
        '' | *[!0-9]*) ;;
        *) if kill -0 "$pid" 2>/dev/null; then continue; fi ;;
    esac
    if ! own_record "$left"; then
        if ! set_aside "$left"; then
            say "$left holds no installation record of this script and could not be set aside; nothing was installed"
            exit 4
        fi
        say "$left holds no installation record of this script (or one naming files outside $prefix, or through a symbolic link): it was not followed, and was set aside as $aside"
        continue
    fi
    if [ ! -e "$left/done" ]; then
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
# The script's own working folders and their records are the script's alone.
if bad=$(grep -m1 -E '^(\./+)*\.tlupdate' "$scratch/names"); then
    refuse "names a file in the installation script's working folder, $bad"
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
if ! printf '%s\n' $$ >"$work/pid" || ! mkdir "$work/new" "$work/old" || ! : >"$work/placed" || ! : >"$work/saved" \
    || ! : >"$work/made" \
    || ! printf '%s\n%s\n' "$record_form" "$prefix" >"$work/record"; then
    say "cannot prepare $work; nothing was installed"
    exit 3
fi

if ! tar -xzf "$image" -C "$work/new" --no-same-owner 2>"$work/err"; then
    say "the update image $image could not be unpacked: $(head -c 600 "$work/err" | tr '\n' ' ')"
    exit 3
fi
# Folders of the image may be read-only: in the staging folder they must let their files go.
# Nothing is installed set-user-ID, set-group-ID or sticky, nor writable by others.
if ! chmod -R u+rwX,a-st,o-w "$work/new" 2>"$work/err"; then
    say "cannot set the permissions of the unpacked update in $work: $(head -c 600 "$work/err" | tr '\n' ' '); nothing was installed"
    exit 3
fi
# What tar made must be what the listing promised.
if [ -n "$(cd "$work/new" && LC_ALL=C find . \( \( ! -type f ! -type d \) \
    -o \( -type f -links +1 \) -o -name '*[[:cntrl:]]*' \) -print -quit)" ]; then
    refuse "unpacks to something other than plain files and folders"
fi
if ! (cd "$work/new" && find . -type f -print) | sed 's|^\./||' | LC_ALL=C sort >"$work/files"; then
    say "cannot list the unpacked update in $work; nothing was installed"
    exit 3
fi
if bad=$(grep -m1 '^\.tlupdate' "$work/files"); then
    refuse "names a file in the installation script's working folder, $bad"
fi

# The files a rollback takes away: those the installation being rolled back added. The list is
# read back from the disk and held to the image's rules; a file the image itself holds stays.
: >"$work/remove"
: >"$work/emptied"
if [ -n "$removelist" ]; then
    if [ ! -f "$removelist" ] || [ ! -r "$removelist" ]; then
        say "the list of files to remove, $removelist, cannot be read; nothing was installed"
        exit 1
    fi
    if bad=$(LC_ALL=C grep -m1 -n -E '^/|(^|/)\.\.(/|$)|^(\./+)*\.tlupdate|[[:cntrl:]]|^$' "$removelist"); then
        say "the list of files to remove, $removelist, names a file outside the installation folder or not by a plain name (line ${bad%%:*}); nothing was installed"
        exit 1
    fi
    grep -v '/$' "$removelist" | LC_ALL=C sort -u | LC_ALL=C comm -23 - "$work/files" >"$work/remove"
    grep '/$' "$removelist" | sed 's|/*$||' | LC_ALL=C sort -r >"$work/emptied"
fi

# Every file's path in PREFIX: no symbolic link on the way, folders where folders are needed,
# and at the end nothing but a plain file (or nothing). When it is blocked, $why says how.
blocked() {
    p=$prefix
    rest=$1
    while :; do
        case $rest in
            */*) p=$p/${rest%%/*} rest=${rest#*/} ;;
            *) p=$p/$rest rest= ;;
        esac
        if [ -L "$p" ]; then
            why="$p is a symbolic link, and the update is not written through one"
            return 0
        fi
        if [ -z "$rest" ]; then
            if [ -e "$p" ] && [ ! -f "$p" ]; then
                why="$p is in the way: it is not a plain file"
                return 0
            fi
            return 1
        fi
        if [ -e "$p" ] && [ ! -d "$p" ]; then
            why="$p is in the way: it is not a folder"
            return 0
        fi
    done
}
while IFS= read -r rel; do
    if blocked "$rel"; then
        refuse "cannot be installed into $prefix: $why"
    fi
done <"$work/files"
while IFS= read -r rel; do
    if blocked "$rel"; then
        say "$prefix/$rel, on the list of files to remove, cannot be removed: $why; nothing was installed"
        exit 1
    fi
done <"$work/remove"
# A folder on the list goes only when empty, and never through a symbolic link.
while IFS= read -r rel; do
    if has_link "$prefix" "$rel"; then
        say "$prefix/$rel/, on the list of files to remove, cannot be removed: $link is a symbolic link, and nothing is removed through one; nothing was installed"
        exit 1
    fi
done <"$work/emptied"

# Each step is written down before it is taken, so that the undo takes back exactly what was done.
failed=
# The last line a failed step wrote, without the program's name in front. It is kept outside
# PREFIX, whose disk may be the one that is full.
reason() { tail -n 1 "$scratch/err" 2>/dev/null | sed 's/^[a-z]*: //'; }
journal_failed() { failed="could not write the installation's journal $1 (is the disk full?)"; }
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
            note "$work/made" "$dir" || { journal_failed "$work/made"; return 1; }
            mkdir "$dir" 2>"$scratch/err" || {
                failed="could not make the folder $dir: $(reason)"
                return 1
            }
        fi
    done
    if [ -f "$target" ]; then
        note "$work/saved" "$rel" || { journal_failed "$work/saved"; return 1; }
        mv -fT "$target" "$work/old/$rel" 2>"$scratch/err" || {
            failed="could not set $target aside: $(reason)"
            return 1
        }
    fi
    note "$work/placed" "$rel" || { journal_failed "$work/placed"; return 1; }
    mv -T "$work/new/$rel" "$target" 2>"$scratch/err" || {
        failed="could not install $target: $(reason)"
        return 1
    }
}

# A file on the list of files to remove is set aside like a replaced one, so the undo brings it back.
takeaway() {
    rel=$1
    [ -f "$prefix/$rel" ] || return 0
    note "$work/saved" "$rel" || { journal_failed "$work/saved"; return 1; }
    mkdir -p "$(dirname "$work/old/$rel")" 2>"$scratch/err" \
        && mv -fT "$prefix/$rel" "$work/old/$rel" 2>"$scratch/err" || {
        failed="could not remove $prefix/$rel: $(reason)"
        return 1
    }
}

# The copies set aside keep their folders, made for all of them at once.
if ! (cd "$work/new" && find . -type d -print) | (cd "$work/old" && xargs -d '\n' mkdir -p --) 2>"$scratch/err"; then
    say "cannot prepare $work/old: $(reason); nothing was installed"
    exit 3
fi
while IFS= read -r rel; do
    place "$rel" || break
done <"$work/files"
if [ -z "$failed" ]; then
    while IFS= read -r rel; do
        takeaway "$rel" || break
    done <"$work/remove"
fi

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

# The rollback copies of the installation before are not this version's: they go before the
# installation counts as done, so that no kill leaves them beside it.
stale=
if [ $keep = yes ] && ! rm -f "$here/TLUpdater.dmg.old" "$here/TLUpdater.dmg.added" 2>"$scratch/err"; then
    stale=$(reason)
fi
: >"$work/done"
# The folders the rolled-back installation made go when nothing else is left in them.
while IFS= read -r rel; do
    if [ -d "$prefix/$rel" ] && ! has_link "$prefix" "$rel"; then
        rmdir "$prefix/$rel" 2>/dev/null
    fi
done <"$work/emptied"
if [ $keep = no ]; then
    exit 0
fi
# Keep the previous version for the rollback: the replaced files as TLUpdater.dmg.old, the new
# image as TLUpdater.dmg, and what this installation added as TLUpdater.dmg.added. A rollback copy
# is whole and of the version this installation replaced, or there is none: the new copies are
# written beside this run's files and take their names only when all are whole, the previous
# version last. A failure here leaves the new version installed and says so.
if [ -n "$stale" ]; then
    say "the update is installed, but the rollback copy of the version before it, $here/TLUpdater.dmg.old, could not be removed: $stale; a rollback would install that older version: remove the file"
    exit 0
fi
if (cd "$work/old" && tar -czf "$work/previous.dmg" .) 2>"$scratch/err" \
    && cp "$image" "$work/current.dmg" 2>"$scratch/err" \
    && { LC_ALL=C sort "$work/saved" | LC_ALL=C comm -13 - "$work/files" \
        && inside="$prefix/" awk 'index($0, ENVIRON["inside"]) == 1 { print substr($0, length(ENVIRON["inside"]) + 1) "/" }' "$work/made"
    } >"$work/added" 2>"$scratch/err" \
    && mv -f "$work/current.dmg" "$here/TLUpdater.dmg" 2>"$scratch/err" \
    && mv -f "$work/added" "$here/TLUpdater.dmg.added" 2>"$scratch/err"; then
    if mv -f "$work/previous.dmg" "$here/TLUpdater.dmg.old" 2>"$scratch/err"; then
        exit 0
    fi
    # Moved from another file system, a copy cut short may be left.
    rm -f "$here/TLUpdater.dmg.old"
fi
say "the update is installed, but the previous version could not be kept in $here for a rollback: $(grep -v '^$' "$scratch/err" | head -c 600 | tr '\n' ' ')"
rm -f "$here/TLUpdater.dmg.added"
exit 0
