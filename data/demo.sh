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
# The demo packet, built from data/demo and imported (again) by pelk-import;
# importing it twice changes nothing. The inbox starts with four older mails.
if [ -x "$build/pelk-import" ]; then
  rm -rf "$demo/packet" "$demo/demo.zip"
  "$build/pelk-demo-packet" "$src/demo" "$demo/packet"
  (cd "$demo/packet" && zip -q "$demo/demo.zip" AREAS ./*.MSG)
  mkdir -p "$home/mail"
  [ -f "$home/mail/INBOX" ] || "$build/pelk-demo-packet" --folder "$src/demo/inbox.txt" "$home/mail/INBOX"
  PELK="$demo/news" HOME="$home" "$build/pelk-import" --init "$demo/demo.zip"
else
  echo "demo.sh: $build/pelk-import was not built; the demo database stays empty" >&2
fi
if [ -z "$EDITOR" ]; then
  for e in sensible-editor editor nano vim vi; do
    if command -v "$e" >/dev/null 2>&1; then EDITOR=$e; break; fi
  done
fi
PELK="$demo/news" HOME="$home" EDITOR=${EDITOR:-vi} exec "$build/pelk" "$@"
