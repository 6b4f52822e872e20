#!/bin/sh
# no_reports.sh REPORT_DIR COMMAND...: runs COMMAND with an empty report folder,
# then fails when COMMAND failed or a sanitizer wrote a report from any process.
set -u
reports=$1
shift
rm -rf "$reports"
mkdir -p "$reports"
"$@"
code=$?
found=$(find "$reports" -type f -size +0c)
if [ -n "$found" ]; then
    for report in $found; do
        echo "== $report"
        cat "$report"
    done
    exit 1
fi
exit $code
