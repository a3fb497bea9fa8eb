#!/bin/sh
# Checks that a built plug-in exports exactly the five entry points and nothing else.
set -eu
plugin=$1
expected="DllCanUnloadNow
DllGetClassForm
DllGetClassInfo
DllGetClassObject
DllGetInterface"
actual=$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ { print $3 }' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $plugin are not exactly the five entry points:" >&2
  echo "$actual" >&2
  exit 1
fi
echo "exports of $plugin: exactly the five entry points"
