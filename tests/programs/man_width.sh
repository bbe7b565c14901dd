#!/bin/sh
# Each man page given renders within 80 columns at MANWIDTH=80, the width
# of the terminal it is most often read on; prints each line that does not.
status=0
for page in "$@"; do
    MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null | col -bx |
        awk -v page="$page" 'length($0) > 80 { print page ": " length($0) ": " $0; wide = 1 }
                             END { exit wide }' || status=1
done
exit $status
