# Sourced by the scripts that start a gnome-keyring-daemon of their own.
# The daemon takes its name on the bus after it has answered; a request
# before that would have the bus start a second daemon without this home and
# its keyring. Waits for the name, up to 10 s as a safety net.
wait_for_secret_service() {
  for _ in $(seq 1 1000); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.01
  done
}
