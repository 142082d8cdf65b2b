#!/usr/bin/env bash
# Plays the demo song through the standalone instrument a number of times against a sound server's null sink, with
# busy loops on the standalone's CPUs or with short stops of the standalone (SIGSTOP, 0.2 s, SIGCONT), records each
# play from the sink's monitor and prints each play's longest silence inside the song and its sung length. At the end
# it suspends the sink (as a program that takes the sound card over does) and closes the standalone's window: the
# standalone must still quit at once. A developer's measurement, not a test: it starts its own sound server, X display
# and home folder, and leaves nothing of the user's touched.
#
# The recorder asks the server for no particular latency: a low-latency recorder on the sink's monitor makes the
# server drive the sink in short periods, which hides how long a stream that ran dry stays silent for a listener
# (through ALSA's device to the server, stops of 2 to 3 s read as 0.2 to 0.4 s that way). The menu is driven by keys
# only once the window they are for is on the screen, and a menu that did not open or close is tried again.
#
#   tools/playgaps/measure-play-gaps.sh [options]
#     --build DIR     build folder with the standalone and voicegen (default: build)
#     --app FILE      standalone to run (default: the build's)
#     --plays N       plays to record (default 10), after one play that is not counted (the voice warms up)
#     --loops L       busy loops on the standalone's CPUs during the plays (default 0)
#     --stops S       0.2 s stops of the standalone during each play (default 0), 1.5 s apart from 1.5 s in
#     --cpus LIST     CPUs (taskset list) for the standalone and the loops (default 2,3)
#     --seconds T     recording time of each play (default 16; the song is 9.6 s)
#     --device TYPE   "alsa" plays through ALSA's default device (the server's ALSA plugin) instead of the
#                     standalone's own default
#     --keep          keeps the run's folder (the standalone's log, the last recording) and says where
#     --no-quit       leaves out the quit with the sink suspended
#
# Needs (Debian): pulseaudio and pulseaudio-utils (the server, pactl, parec), libasound2-plugins (ALSA's device to
# the server, for --device alsa), xvfb (Xvfb), xdotool, python3. The standalone sings the demo's voice (the generated
# vowel voice, written by voicegen) and the demo song, both named by path in its saved state.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build" app="" keep="" quit=1 plays=10 loops=0 stops=0 cpus="2,3" seconds=16 device=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    --plays) plays="$2"; shift 2 ;;
    --loops) loops="$2"; shift 2 ;;
    --stops) stops="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --device) device="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-quit) quit=""; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
done
build="$(cd "$build" && pwd)"
app="${app:-$build/plugin/QOBeta_artefacts/Release/Standalone/QOBeta}"
for tool in pulseaudio pactl parec Xvfb xdotool python3 taskset; do
  command -v "$tool" > /dev/null || { echo "needs $tool (see the head of $0)" >&2; exit 2; }
done
[ -x "$app" ] || { echo "no standalone at $app" >&2; exit 2; }

work="$(mktemp -d)"
pids=()
cleanup()
{
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  if [ -n "$keep" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A home, a runtime folder and a display of this run's own.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"

# The sound server with one null sink, the default; clients find it through PULSE_SERVER.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --system=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse-native" \
  --load="module-null-sink sink_name=measure rate=44100" > "$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink measure

# The demo voice and song, and a saved state of the standalone that names them.
"$build/tools/voicegen/voicegen" voice --vowels "$work/voice" > /dev/null
config="$work/voice/vowels.json"
install -D -m 0644 "$root/tools/demo/Demo Song.musicxml" "$work/songs/Demo Song.musicxml"
mkdir -p "$HOME/.config"
python3 - "$config" "$work/songs/Demo Song.musicxml" "$device" > "$HOME/.config/QOBeta.settings" << 'PY'
import json, sys
config, song, device = sys.argv[1:4]
state = json.dumps({"MODEL_FILE_PATH": config, "SEQUENCE_FILE_PATH": song, "SEQUENCE_NAME": "Demo Song.musicxml",
                    "TRACK": 1}).encode()
# The framework's own base64 form: the byte count, a dot, then 6-bit groups from the lowest bit up.
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
value = int.from_bytes(state, "little")
text = str(len(state)) + "." + "".join(table[(value >> (6 * i)) & 63] for i in range((len(state) * 8 + 5) // 6))
print('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>')
print('  <VALUE name="filterState" val="%s"/>' % text)
if device == "alsa":
    print('  <VALUE name="audioSetup">\n    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default"'
          ' audioInputDeviceName="" audioDeviceRate="44100.0" audioDeviceBufferSize="512"/>\n  </VALUE>')
print('</PROPERTIES>')
PY

taskset -c "$cpus" "$app" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
window=""
for _ in $(seq 600); do
  window="$(xdotool search --name '^QOBeta$' 2> /dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the standalone showed no window" >&2; cat "$work/app.log" >&2; exit 1; }
sleep 8   # the voice loads

# The standalone's windows on the screen: its main window, and one more for each open menu (every window the
# framework makes carries the process id).
windows()
{
  xdotool search --onlyvisible --pid "$app_pid" 2> /dev/null | wc -l
}

# Waits up to 30 s until the standalone shows the given number of windows (with busy loops on its CPUs, its window
# thread may take seconds to open a menu).
wait_windows()
{
  for _ in $(seq 300); do
    [ "$(windows)" -eq "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Menu > Transport Emulator by keys: the menu bar's "Menu" below the title bar, then Right into the emulator's
# sub-menu, whose items are Active, Playing, Recording, Reset position to zero (Down skips the items that are off).
# Each key waits for the menu it is meant for to be on the screen; a menu that does not open, or stays open after
# Return, is closed and the whole choice made again. Answers false after five tries.
menu_item()
{
  local downs="$1" try
  for try in 1 2 3 4 5; do
    for _ in 1 2 3; do
      [ "$(windows)" -le "$base_windows" ] && break
      xdotool key Escape; sleep 0.5
    done
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 15)) $((Y + 4 + 26 + 12)); sleep 0.2; xdotool mousemove $((X + 16)) $((Y + 4 + 26 + 12)); sleep 0.2
    xdotool click 1
    if ! wait_windows $((base_windows + 1)); then
      echo "  (the menu did not open: trying again)" >&2; continue
    fi
    sleep 0.3
    xdotool key Down; sleep 0.3; xdotool key Right
    if ! wait_windows $((base_windows + 2)); then
      echo "  (the emulator's menu did not open: trying again)" >&2; continue
    fi
    sleep 0.3
    for _ in $(seq "$downs"); do xdotool key Down; sleep 0.3; done
    xdotool key Return
    if wait_windows "$base_windows"; then
      sleep 0.3
      return 0
    fi
    echo "  (the menu stayed open: trying again)" >&2
  done
  return 1
}

# Whether the recording's last two seconds hold sound.
sounding()
{
  python3 - "$1" << 'PY'
import array, os, sys
size = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "rb") as f:
    f.seek(max(0, size - 2 * 88200) & ~1)
    tail = array.array("h", f.read())
sys.exit(0 if any(abs(s) > 33 for s in tail) else 1)
PY
}

# Starts the song from its first note (Reset position to zero), again if no singing follows within 12 s (a choice
# the menu missed). The recorder delivers what it hears in pieces of up to two seconds, so it is given the time.
start_song()
{
  for _ in 1 2 3 4 5; do
    stat -c %s "$1" > "$1.start"   # the play is measured from the last start
    # The busy loops wait while the menu is driven: on their CPUs the window's thread may take minutes to open a
    # menu. They run again from the moment the song starts, before the first stop.
    [ "${#loop_pids[@]}" -gt 0 ] && kill -STOP "${loop_pids[@]}"
    if ! menu_item 3; then
      [ "${#loop_pids[@]}" -gt 0 ] && kill -CONT "${loop_pids[@]}"
      echo "  (the menu did not answer)" >&2
      return 1
    fi
    [ "${#loop_pids[@]}" -gt 0 ] && kill -CONT "${loop_pids[@]}"
    for _ in $(seq 24); do
      sleep 0.5
      sounding "$1" && return 0
    done
    echo "  (no singing after a start: starting again)" >&2
  done
  return 1
}
loop_pids=()
base_windows="$(windows)"
menu_item 0 || { echo "the menu did not answer" >&2; exit 1; }   # Active
menu_item 1 || { echo "the menu did not answer" >&2; exit 1; }   # Playing

loop_pids=()
for i in $(seq "$loops"); do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  pids+=($!)
  loop_pids+=($!)
done
[ "$loops" -gt 0 ] && sleep 5

printf 'plays through the stream %s; %d busy loops and %d stops of 0.2 s a play; standalone and loops on CPUs %s\n' \
  "$(pactl list sink-inputs | sed -n 's/^[[:space:]]*media.name = //p' | head -1)" "$loops" "$stops" "$cpus"
rt=""; chrt -f 20 true 2> /dev/null && rt="chrt -f 20"
printf '%-5s %-18s %-14s %-14s %s\n' play "longest silence" "sung length" "stops lasted" "load average"
for play in $(seq 0 "$plays"); do
  parec -d measure.monitor --raw --format=s16le --rate=44100 --channels=1 > "$work/play.raw" &
  rec=$!
  sleep 0.5
  if ! start_song "$work/play.raw"; then
    kill "$rec"; wait "$rec" 2> /dev/null || true
    printf '%-5s no singing after five starts\n' "$play"
    continue
  fi
  # The song sings: the stops come from here, and the recording goes on until the song's time has passed. The
  # stopper runs in real time where the system allows it: a shell of normal priority on a loaded machine sends the
  # SIGCONT late, and the stop lasts longer than 0.2 s. Each stop's real length is printed beside the play.
  : > "$work/stops.txt"
  $rt python3 - "$app_pid" "$stops" > "$work/stops.txt" << 'PY' &
import os, signal, sys, time
pid, stops = int(sys.argv[1]), int(sys.argv[2])
for _ in range(stops):
    time.sleep(1.5)
    began = time.monotonic()
    os.kill(pid, signal.SIGSTOP)
    time.sleep(0.2)
    os.kill(pid, signal.SIGCONT)
    print("%.3f" % (time.monotonic() - began), flush=True)
PY
  stopper=$!
  sleep "$seconds"
  wait "$stopper"
  kill "$rec"; wait "$rec" 2> /dev/null || true
  load="$(cut -d' ' -f1-3 /proc/loadavg)"
  result="$(python3 - "$work/play.raw" "$(cat "$work/play.raw.start")" << 'PY'
import array, sys
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) & ~1)
    samples = array.array("h", f.read())
rate, threshold = 44100, 33   # about -60 dBFS
loud = [i for i, s in enumerate(samples) if abs(s) > threshold]
if not loud:
    print("-                  (silent)")
    sys.exit()
longest, last = 0, loud[0]
for i in loud:
    longest = max(longest, i - last)
    last = i
print("%-18s %-14s" % ("%.3f s" % (longest / rate), "%.2f s" % ((loud[-1] - loud[0]) / rate)))
PY
)"
  label="$play"; [ "$play" -eq 0 ] && label="warm"
  lasted="$(paste -sd, "$work/stops.txt")"
  printf '%-5s %s %-14s %s\n' "$label" "$result" "${lasted:--}" "$load"
done

# Quitting while the server takes no data: the sink suspended, a click on the window's close button. The standalone
# must quit as it does otherwise (a second or so), not wait for the sink to come back.
if [ -n "$quit" ]; then
  for pid in "${pids[@]}"; do
    case " $app_pid ${pids[0]} ${pids[1]} " in *" $pid "*) ;; *) kill "$pid" 2> /dev/null || true ;; esac
  done
  sleep 2
  pactl suspend-sink measure 1
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH - 4 - 13)) $((Y + 4 + 13)); sleep 0.2
  clicked="$(date +%s.%N)"
  xdotool click 1
  quit_time=""
  for _ in $(seq 200); do
    if ! kill -0 "$app_pid" 2> /dev/null || [ "$(ps -o stat= -p "$app_pid" | cut -c1)" = Z ]; then
      quit_time="$(python3 -c 'import sys, time; print("%.1f" % (time.time() - float(sys.argv[1])))' "$clicked")"
      break
    fi
    sleep 0.1
  done
  pactl suspend-sink measure 0
  if [ -n "$quit_time" ]; then
    printf 'quit with the sink suspended: the process ended %s s after the click on the close button' "$quit_time"
    printf ' (load average %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
  else
    printf 'quit with the sink suspended: the process still ran 20 s after the click on the close button\n'
    exit 1
  fi
fi
