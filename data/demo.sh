#!/bin/sh
# Builds a small demo news database and home under BUILD/demo and starts
# Pelk on it, with PELK and HOME pointing there.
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
# The user's own editor, VISUAL before EDITOR; without either the demo
# configuration's editor. (sensible-editor would stop at its "Select an
# editor" question, since the demo home has no choice recorded.)
editor=${VISUAL:-$EDITOR}
if [ -n "$editor" ]; then
  export EDITOR="$editor"
else
  unset EDITOR
fi
PELK="$demo/news" HOME="$home" exec "$build/pelk" "$@"
