#!/bin/sh
# The editor of the composition tests. It keeps a copy of the file as it was
# handed over (in $PELK_EDIT_COPY, when set), notes its working directory and
# arguments (in $PELK_EDIT_LOG), and appends the line $PELK_EDIT_LINE, or
# "Edited." when that is not set, to the file named last.
for file in "$@"; do :; done
if [ -n "$PELK_EDIT_COPY" ]; then cp "$file" "$PELK_EDIT_COPY"; fi
if [ -n "$PELK_EDIT_LOG" ]; then
  { echo "cwd=$(pwd)"; for a in "$@"; do echo "arg=$a"; done; } >> "$PELK_EDIT_LOG"
fi
printf '%s\n' "${PELK_EDIT_LINE-Edited.}" >> "$file"
exit 0
