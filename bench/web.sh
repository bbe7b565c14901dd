#!/usr/bin/env bash
# Times the web page against the native converter on one board, side by
# side in one run.
#
#   bash bench/web.sh [USERS]      (default: 100000)
#
# Needs the release build (cmake --workflow --preset ... or
# `cmake --preset release && cmake --build --preset release`), the web
# build (`cmake --workflow --preset web`) and the browser test's packages
# (`cd web/test && npm ci`).  It makes a board of USERS users (unit 10),
# then alternates, ROUNDS times (default 7, after one warm-up round each):
# the native converter in a scratch folder (Users created each time,
# standard output to /dev/null), and the page in headless Chromium over a
# local server, end to end: from choosing the file until Users is saved in
# the download folder (the link clicked as soon as it is offered) and the
# report, findings, chart and table are drawn; then the native converter
# again in a folder on tmpfs, and the browser's floor: a page that only
# offers a ready Blob of Users' size, from the click until the file is saved.
# It prints the median wall times with their spread, the medians of the
# per-round ratios page/native, saved/(floor + offer) and offer/native on
# tmpfs, and where the page's time goes.
set -euo pipefail
cd "$(dirname "$0")/.."

users=${1:-100000}
rounds=${ROUNDS:-7}
converter=$PWD/build/release/programs/tolvar2wendrith
fixture=$PWD/build/release/tests/fixture/tolvar-fixture
for file in "$converter" "$fixture" build/web/page/index.html web/test/node_modules/puppeteer-core; do
    if [ ! -e "$file" ]; then
        echo "bench/web.sh: $file is missing: build the release and web presets, and npm ci in web/test" >&2
        exit 66
    fi
done

work=$(mktemp -d "$PWD/build/bench-web-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$fixture" "$users" >"$work/user.bbs"

echo "# $(date -u +%F), $(nproc) cores, $(uname -m); $users users, $rounds rounds"
node bench/web_time.mjs "$converter" "$work" "$rounds" "$users"
