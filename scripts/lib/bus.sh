# Sourced by the session scripts: waits for a name on the session bus.
#   wait_for_name <name> <tries of 50 ms>
wait_for_name() {
  for _ in $(seq "$2"); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}
