#!/usr/bin/env bash
# window-icon.sh <program>: starts the program on a private X display with a
# window manager and reads its window's WM_CLASS and _NET_WM_ICON back.
set -euo pipefail
program=$1
source "$(dirname "$0")/x11-session.sh"
private_home
start_display
start_program "$program"
window=$(wait_for_window "$program_pid")
check_window_identity_and_icon "$window"
echo "PASS: the window carries the application icon"
