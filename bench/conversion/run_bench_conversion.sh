#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs bench_conversion (beside this script) on a virtual X display of its own, where the launched
# program maps its window and names the song in its title. Arguments go to the bench, e.g.
#   run_bench_conversion.sh 180 --rounds 3 --media /tmp/tl-bench-media --video
# Under a window manager (openbox, when installed and TL_BENCH_WM is not 0) the window is framed
# and placed as on a desktop.
here=$(dirname "$0")
if [ -z "$TL_BENCH_INNER" ]; then
    TL_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
if [ "${TL_BENCH_WM:-1}" != 0 ] && command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    wm=$!
fi
"$here/bench_conversion" "$@"
rc=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit $rc
