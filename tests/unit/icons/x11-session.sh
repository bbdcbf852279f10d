# Sourced by the icon end-to-end checks: a private X display with a window
# manager, a private home, and helpers to find and inspect the program's window.
# Run under dbus-run-session so the program has a session bus of its own.

scratch=$(mktemp -d)
started=()

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

private_home() {
  export HOME=$scratch/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$scratch/run
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
}

start_display() {
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  started+=($!)
  local i
  for i in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  export DISPLAY=:$(head -n1 "$scratch/display")
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  started+=($!)
  for i in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return; sleep 0.1; done
  fail "openbox did not start: $(cat "$scratch/openbox.log")"
}

# Starts a program in the background; its output goes to $scratch/program.log.
start_program() {
  "$@" >"$scratch/program.log" 2>&1 &
  program_pid=$!
  started+=("$program_pid")
}

# Prints the id of the first mapped window that the process owns (_NET_WM_PID).
wait_for_window() {
  local pid=$1 i window
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$scratch/program.log")"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && { echo "$window"; return; }
    sleep 0.1
  done
  fail "no window within 60 s: $(cat "$scratch/program.log")"
}

# Checks the window's WM_CLASS and _NET_WM_ICON: every size of the icon group,
# and in the 32-pixel image the transparent corners, the graphite tile, the
# white K and the blue wedge.
check_window_identity_and_icon() {
  local window=$1
  local wm_class
  wm_class=$(xprop -id "$window" WM_CLASS)
  echo "$wm_class"
  echo "$wm_class" | grep -q '"com.korvena.desktop"' ||
    fail "WM_CLASS does not carry com.korvena.desktop, so StartupWMClass cannot match: $wm_class"
  xprop -id "$window" -notype 32c _NET_WM_ICON >"$scratch/icon.txt" || fail "cannot read _NET_WM_ICON"
  python3 - "$scratch/icon.txt" <<'PY' || fail "_NET_WM_ICON is not the application icon"
import re, sys
text = open(sys.argv[1]).read()
values = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
images, at = {}, 0
while at + 2 <= len(values):
    w, h = values[at], values[at + 1]
    images[(w, h)] = values[at + 2:at + 2 + w * h]
    at += 2 + w * h
print("icon sizes:", sorted(images))
expected = {(s, s) for s in (16, 24, 32, 48, 64, 256)}
if set(images) != expected:
    sys.exit(f"sizes {sorted(images)} instead of {sorted(expected)}")
icon = images[(32, 32)]
argb = lambda fx, fy: icon[int(fy * 32) * 32 + int(fx * 32)]
for x, y in ((0, 0), (31, 0), (0, 31), (31, 31)):
    if icon[y * 32 + x] >> 24 >= 16:
        sys.exit(f"corner {x},{y} is not transparent: {icon[y * 32 + x]:08x}")
for name, (fx, fy), want in (("graphite", (0.1, 0.5), 0xFF1F2125), ("white", (0.30, 0.5), 0xFFFFFFFF),
                             ("blue", (0.68, 0.5), 0xFF2F80FF)):
    if argb(fx, fy) != want:
        sys.exit(f"{name} point is {argb(fx, fy):08x}, not {want:08x}")
PY
}
