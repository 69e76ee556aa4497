#!/bin/sh
# Builds a small demo news database and home under BUILD/demo and starts
# Pelk on it, with PELK, HOME and EDITOR pointing there.
set -e
build=${1:-build}
demo="$build/demo"
src=$(dirname "$0")
mkdir -p "$demo/news" "$demo/home/pelk"
if [ ! -f "$demo/home/pelk/config" ]; then
  cp "$src/demo-config" "$demo/home/pelk/config"
fi
[ -f "$demo/news/active" ] || : > "$demo/news/active"
for f in pelk.hlp mail.hlp; do
  [ -f "$src/$f" ] && cp "$src/$f" "$demo/news/$f"
done
PELK=$(cd "$demo/news" && pwd) HOME=$(cd "$demo/home" && pwd) EDITOR=${EDITOR:-vi} \
  exec "$build/pelk"
