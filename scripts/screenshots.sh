#!/usr/bin/env bash
# Screenshots of Velmora in a real window: Xvfb with the openbox window
# manager, cameras served by the RTSP test server on 127.0.0.1.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
# Makes grid-{1,4,9,16,25}-{default,maximised}.png and dock-{3,8,9}-{...}.png, the
# cameras named as a user names them, menu-camera.png, menu-view.png and
# dialog-add.png of the menus and the Add dialog, and ptz-alone.png and
# ptz-presets.png of a camera that can be moved, shown alone (its ONVIF
# device the test peer fake_onvif_device), and record-{1,4,16}-{...}.png of
# every camera recording (Ctrl+R on each, Tab to the next; with one camera,
# its view's buttons too). SHOTS picks some
# of "menus grid dock ptz record" (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
# Runs itself again inside a real window session, with a secret store of
# its own (a camera with a user reads its password from there; without a
# store the window would say so in a box that holds the keys).
if [ -z "${VELMORA_IN_REAL_WINDOW:-}" ]; then
  VELMORA_IN_REAL_WINDOW=1 exec bash scripts/in-real-window.sh \
    sh "$PWD/tests/support/run_with_keyring.sh" bash "$PWD/scripts/screenshots.sh" "$@"
fi
build="${1:-build}"
out="${2:-screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
velmora="$PWD/$build/app/velmora"
server_bin="$PWD/$build/tests/rtsp_test_server"
onvif_bin="$PWD/$build/tests/fake_onvif_device"
shots="${SHOTS:-menus grid dock ptz record}"
[ -x "$velmora" ] && [ -x "$server_bin" ] || { echo "build first: $velmora, $server_bin" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One shared synthetic stream: every camera plays the same mount.
coproc SERVER { exec "$server_bin" --mount /cam=640x360@15; }
pids+=("$SERVER_PID")
read -r word port <&"${SERVER[0]}"
[ "$word" = PORT ] || { echo "the RTSP test server did not start" >&2; exit 1; }

names=("Front Door" "Garage" "Porch" "Back Yard" "Driveway" "Side Gate" "Shop Floor" "Loading Bay"
       "Office" "Lobby" "Stairs" "Car Park" "Roof" "Warehouse" "Reception" "Server Room")

# A list of N cameras in a new HOME; starts Velmora on it. Sets app and win.
# EXTRA: more members of the first camera's record, USER its user.
launch() { # HOME CAMERAS [EXTRA [USER]]
  local home="$1" n="$2" extra="${3:-}" user="${4:-}"
  mkdir -p "$home/.velmora"
  {
    printf '['
    for i in $(seq "$n"); do
      [ "$i" -gt 1 ] && printf ','
      printf '{"name":"%s","protocol":"rtsp","user":"%s","password":"","ip":"127.0.0.1","port":%s,"stream_path":"cam","resolution":[640,360]%s}' "${names[$(( (i - 1) % 16 ))]}" "$([ "$i" = 1 ] && printf '%s' "$user")" "$port" "$([ "$i" = 1 ] && printf '%s' "$extra")"
    done
    printf ']'
  } > "$home/.velmora/cameras.json"
  HOME="$home" "$velmora" >/dev/null 2>&1 &
  app=$!
  win="$(xdotool search --sync --onlyvisible --pid "$app" --name 'IP Camera Player' | head -n 1)"
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
}

shoot() { # VIEW CAMERAS SIZE
  local view="$1" n="$2" size="$3"
  launch "$work/home-$1-$2-$3" "$n"
  if [ "$size" = maximised ]; then
    wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
  fi
  sleep 1
  [ "$view" = dock ] && xdotool key --window "$win" ctrl+d
  xdotool key --window "$win" F5
  sleep 6
  import -window root "$out/$view-$n-$size.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# Every camera recording: the red dot and the time on each view.
shoot_record() { # CAMERAS SIZE
  local n="$1" size="$2"
  launch "$work/home-record-$n-$size" "$n"
  if [ "$size" = maximised ]; then
    wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
  fi
  sleep 1
  xdotool key --window "$win" F5
  sleep 4
  xdotool mousemove --window "$win" 120 120 click 1 # the first camera takes the focus
  sleep 0.5
  for _ in $(seq "$n"); do
    xdotool key --window "$win" ctrl+r Tab
    sleep 0.2
  done
  sleep 5
  import -window root "$out/record-$n-$size.png"
  if [ "$n" = 1 ]; then
    # The view's own buttons, shown while the pointer moves over it (a grid
    # cell shows them once it has the focus).
    xdotool mousemove --window "$win" 400 300 click 1 mousemove --window "$win" 410 305
    sleep 0.5
    import -window root "$out/record-$n-$size-controls.png"
  fi
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# The menus and the Add dialog, over four playing cameras.
shoot_menus() {
  launch "$work/home-menus" 4
  sleep 1
  xdotool key --window "$win" F5
  sleep 4
  xdotool mousemove --window "$win" 700 250 click 1 # the second camera takes the focus
  sleep 0.5
  xdotool key --window "$win" alt+c
  sleep 1
  import -window root "$out/menu-camera.png"
  xdotool key Escape Escape
  sleep 0.5
  xdotool key Menu
  sleep 1
  import -window root "$out/menu-view.png"
  xdotool key Escape
  xdotool key --window "$win" ctrl+n
  sleep 1
  # Into the IP field, typed and left: the fields fill themselves.
  xdotool type --delay 20 "Office"
  xdotool key Tab Tab Tab Tab
  xdotool type --delay 20 "rtsp://admin:secret@127.0.0.1:8554/Streaming/Channels/101"
  xdotool key Tab
  sleep 1
  import -window root "$out/dialog-add.png"
  xdotool key Escape
  kill "$app"
  wait "$app" 2>/dev/null || true
}
# A camera that can be moved, shown alone: the controls while the pointer
# moves over it, and its Presets menu.
shoot_ptz() {
  # Runs until its input closes: the script holds the fifo's other end.
  mkfifo "$work/onvif-in"
  "$onvif_bin" "" "rtsp://127.0.0.1:$port/cam" "Gate" "Driveway" "Parking" \
    <"$work/onvif-in" >"$work/onvif-out" &
  pids+=($!)
  exec 4>"$work/onvif-in"
  for _ in $(seq 50); do [ -s "$work/onvif-out" ] && break; sleep 0.1; done
  local word onvif_port
  read -r word onvif_port <"$work/onvif-out"
  [ "$word" = PORT ] || { echo "the fake ONVIF device did not start" >&2; exit 1; }
  local device="http://127.0.0.1:$onvif_port"
  # The device signs in the record's user (its password is empty here).
  launch "$work/home-ptz" 4 ",\"onvif\":{\"device\":\"$device/onvif/device_service\",\"profile\":\"main\",\"ptz\":\"$device/onvif/ptz\"}" admin
  sleep 1
  xdotool key --window "$win" F5
  sleep 3
  xdotool mousemove --window "$win" 250 200 click 1
  sleep 0.5
  xdotool key Return
  sleep 3
  local screen_width screen_height
  screen_height="$(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[2] }')"
  screen_width="$(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1] }')"
  xdotool mousemove 900 500 mousemove 910 505
  sleep 0.5
  import -window root "$out/ptz-alone.png"
  # The Presets button: the controls' right column, middle row (lower right).
  xdotool mousemove $((screen_width - 28)) $((screen_height - 62)) click 1
  sleep 1
  import -window root "$out/ptz-presets.png"
  xdotool key Escape
  kill "$app"
  wait "$app" 2>/dev/null || true
  exec 4>&-
}

case " $shots " in *" menus "*) shoot_menus ;; esac
case " $shots " in *" ptz "*) shoot_ptz ;; esac
for size in default maximised; do
  case " $shots " in *" grid "*) for n in 1 4 9 16 25; do shoot grid "$n" "$size"; done ;; esac
  case " $shots " in *" dock "*) for n in 3 8 9; do shoot dock "$n" "$size"; done ;; esac
  case " $shots " in *" record "*) for n in 1 4 16; do shoot_record "$n" "$size"; done ;; esac
done
echo "screenshots in $out"
