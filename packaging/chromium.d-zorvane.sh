# Zorvane's part of Debian's chromium wrapper (/usr/bin/chromium sources every
# file of /etc/chromium.d; this one, /etc/chromium.d/zorvane, comes after the
# file "extensions").
#
# "extensions" passes the folders of /usr/share/chromium/extensions to
# --load-extension as `ls -dm` lists them: separated by ", ", or by "," alone
# where ls wrapped the line. The wrapper splits its flags at spaces, so a
# folder after a ", " would not be loaded (Chromium would open it as a page
# instead). Joining the folders with "," alone loads every one of them;
# nothing else in the flags changes.
CHROMIUM_FLAGS=$(printf '%s\n' "$CHROMIUM_FLAGS" | sed 's#, /usr/share/chromium/extensions/#,/usr/share/chromium/extensions/#g')
export CHROMIUM_FLAGS
