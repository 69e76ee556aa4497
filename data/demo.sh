#!/bin/sh
# Builds a small demo news database and home under BUILD/demo and starts
# Pelk on it, with PELK, HOME and EDITOR pointing there.
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/demo/news" "$build/demo/home/pelk"
demo=$(cd "$build/demo" && pwd)
home="$demo/home"
sed "s|@HOME@|$home|g" "$src/demo-config" > "$home/pelk/config"
[ -f "$demo/news/active" ] || : > "$demo/news/active"
for f in pelk.hlp mail.hlp; do
  if [ -f "$src/$f" ]; then cp "$src/$f" "$demo/news/$f"; fi
done
unset PELKRC
PELK="$demo/news" HOME="$home" EDITOR=${EDITOR:-vi} exec "$build/pelk" "$@"
