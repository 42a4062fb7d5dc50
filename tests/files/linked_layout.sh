#!/usr/bin/env bash
# Runs the file suites with the temporary folder, and so the program's data folders the tests
# make in it, reached through a symbolic link: the layout of homes where ~/.local is a link
# (dotfile managers) or /home is reached through /var/home.
# Usage: linked_layout.sh <test binary> <gtest filter>
set -euo pipefail
binary=$1
filter=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
# Searchable by everyone, as /tmp is, so the cases that drop to an unprivileged user still run.
chmod 755 "$base"
mkdir -m 1777 "$base/real"
ln -s real "$base/linked"
TMPDIR="$base/linked" "$binary" --gtest_filter="$filter" --gtest_brief=1
