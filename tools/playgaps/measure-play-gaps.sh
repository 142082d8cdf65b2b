#!/usr/bin/env bash
# Plays the demo song through the standalone instrument a number of times against a sound server's null sink, with
# busy loops on the standalone's CPUs or with short stops of the standalone (SIGSTOP, 0.2 s, SIGCONT), records each
# play from the sink's monitor and prints each play's longest silence inside the song and its sung length. At the end
# it quits the standalone by a click on its window's close button while the song plays: a plain quit, a quit with the
# sink suspended (as a program that takes the sound card over does) and a quit with the server stopped (SIGSTOP, as
# a server that hangs), each as often as asked and in turns, and prints each quit's time from the click to the end of
# the process. The standalone must quit as fast with the server away as in a plain quit, never wait for the server. A
# quit's end is the moment the process ended, noted by a shell that waits for it (an ended process that nobody has
# reaped yet still answers `kill -0` and shows in `ps`, and a time read by a command started afterwards includes that
# command's start). A developer's measurement, not a test: it starts its own sound server, X display and home folder,
# and leaves nothing of the user's touched.
#
# The recorder asks the server for no particular latency: a low-latency recorder on the sink's monitor makes the
# server drive the sink in short periods, which hides how long a stream that ran dry stays silent for a listener
# (through ALSA's device to the server, stops of 2 to 3 s read as 0.2 to 0.4 s that way). The menu is driven by keys
# only once the window they are for is on the screen, and a menu that did not open or close is tried again. The X
# display is one that was free, checked to be this run's own server before anything is shown on it.
#
#   tools/playgaps/measure-play-gaps.sh [options]
#     --build DIR     build folder with the standalone and voicegen (default: build)
#     --app FILE      standalone to run (default: the build's)
#     --plays N       plays to record (default 10), after one play that is not counted (the voice warms up); 0
#                     records none (only the quits)
#     --loops L       busy loops on the standalone's CPUs during the plays and the quits (default 0)
#     --stops S       0.2 s stops of the standalone during each play (default 0), 1.5 s apart from 1.5 s in
#     --cpus LIST     CPUs (taskset list) for the standalone and the loops (default 2,3)
#     --seconds T     recording time of each play (default 16; the song is 9.6 s)
#     --device TYPE   "alsa" plays through ALSA's default device (the server's ALSA plugin) instead of the
#                     standalone's own default
#     --quits Q       quits of each kind (plain, sink suspended, server stopped; default 1)
#     --wait W        seconds a quit is given before the server is let go on (default 30)
#     --display :N    the X display to start (it must be free); default: a free one from :500 on
#     --stacks        takes a stack sample of every thread (gdb) of a quit that still runs after 5 s, into the run's
#                     folder (implies --keep)
#     --keep          keeps the run's folder (the standalone's log, the last recording) and says where
#     --no-quit       leaves out the quits
#
# Needs (Debian): pulseaudio and pulseaudio-utils (the server, pactl, parec), libasound2-plugins (ALSA's device to
# the server, for --device alsa), xvfb (Xvfb), xdotool, python3, gdb (for --stacks). The standalone sings the demo's
# voice (the generated vowel voice, written by voicegen) and the demo song, both named by path in its saved state.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build" app="" keep="" quit=1 plays=10 loops=0 stops=0 cpus="2,3" seconds=16 device="" quits=1 patience=30
display="" stacks=""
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
    --quits) quits="$2"; shift 2 ;;
    --wait) patience="$2"; shift 2 ;;
    --display) display="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --stacks) stacks=1; keep=1; shift ;;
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
case "$display" in "" | :[0-9]*) ;; *) echo "--display takes :N" >&2; exit 2 ;; esac

work="$(mktemp -d)"
pids=()   # what this run started and has not reaped yet
cleanup()
{
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  if [ -n "$keep" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
forget()
{
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
# The time now in seconds, read by the shell itself (a command started to read it would add its own start-up).
stamp() { local now="$EPOCHREALTIME"; echo "${now/,/.}"; }

# A home and a runtime folder of this run's own.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# An X display of this run's own: one whose lock and socket are free, whose server then writes its own process id
# into the lock and answers. On a display another server holds, the clicks would go to that server's windows.
start_display()
{
  local first=$(( 500 + RANDOM % 400 )) candidates n pid
  candidates="$(seq "$first" $(( first + 19 )))"
  [ -n "$display" ] && candidates="${display#:}"
  for n in $candidates; do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
      [ -n "$display" ] && { echo "display :$n is taken" >&2; return 1; }
      continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      if [ "$( { tr -d ' \n' < "/tmp/.X$n-lock"; } 2> /dev/null)" = "$pid" ] \
        && DISPLAY=":$n" xdotool getdisplaygeometry > /dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    forget "$pid"
    [ -n "$display" ] && { echo "the X server on :$n did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
  done
  echo "no free X display from :$first to :$(( first + 19 ))" >&2
  return 1
}
start_display || exit 1

# The sound server with one null sink, the default; clients find it through PULSE_SERVER.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --system=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse-native" \
  --load="module-null-sink sink_name=measure rate=44100" > "$work/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
server_answers()
{
  for _ in $(seq 100); do pactl info > /dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
server_answers || { echo "the sound server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
pactl set-default-sink measure

# The demo voice and song, and a saved state of the standalone that names them: each start of the standalone begins
# from it.
"$build/tools/voicegen/voicegen" voice --vowels "$work/voice" > /dev/null
config="$work/voice/vowels.json"
install -D -m 0644 "$root/tools/demo/Demo Song.musicxml" "$work/songs/Demo Song.musicxml"
mkdir -p "$HOME/.config"
python3 - "$config" "$work/songs/Demo Song.musicxml" "$device" > "$work/QOBeta.settings" << 'PY'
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

# The busy loops wait while the standalone starts and while the menu is driven: on their CPUs the window's thread may
# take minutes to open a menu. They run again from the moment the song starts.
loop_pids=()
hold_loops() { [ "${#loop_pids[@]}" -eq 0 ] || kill -STOP "${loop_pids[@]}"; }
free_loops() { [ "${#loop_pids[@]}" -eq 0 ] || kill -CONT "${loop_pids[@]}"; }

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

# Starts the standalone from the saved state above, waits for its window and its voice, and makes the transport
# emulator active and playing (the song starts with the reset that start_song chooses).
start_app()
{
  cp "$work/QOBeta.settings" "$HOME/.config/QOBeta.settings"
  hold_loops
  # A shell of its own starts the standalone and waits for it: the moment the process has ended (not when this
  # script next looks: an ended process that is not reaped yet still answers `kill -0`), it notes the time.
  rm -f "$work/app.pid" "$work/app.end"
  (
    taskset -c "$cpus" "$app" >> "$work/app.log" 2>&1 &
    echo "$!" > "$work/app.pid"
    wait "$!" || true
    stamp > "$work/app.end"
  ) &
  app_watch=$!
  pids+=("$app_watch")
  for _ in $(seq 100); do [ -s "$work/app.pid" ] && break; sleep 0.05; done
  app_pid="$(cat "$work/app.pid")"
  pids+=("$app_pid")
  window=""
  for _ in $(seq 600); do
    window="$(xdotool search --pid "$app_pid" --name '^QOBeta$' 2> /dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the standalone showed no window" >&2; cat "$work/app.log" >&2; return 1; }
  sleep 8   # the voice loads
  base_windows="$(windows)"
  menu_item 0 || { echo "the menu did not answer" >&2; return 1; }   # Active
  menu_item 1 || { echo "the menu did not answer" >&2; return 1; }   # Playing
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
    hold_loops
    if ! menu_item 3; then
      free_loops
      echo "  (the menu did not answer)" >&2
      return 1
    fi
    free_loops
    for _ in $(seq 24); do
      sleep 0.5
      sounding "$1" && return 0
    done
    echo "  (no singing after a start: starting again)" >&2
  done
  return 1
}

start_app || exit 1
for i in $(seq "$loops"); do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  pids+=($!)
  loop_pids+=($!)
done
[ "$loops" -gt 0 ] && sleep 5

printf 'plays through the stream %s; %d busy loops and %d stops of 0.2 s a play; standalone and loops on CPUs %s\n' \
  "$(pactl list sink-inputs | sed -n 's/^[[:space:]]*media.name = //p' | head -1)" "$loops" "$stops" "$cpus"
rt=""; chrt -f 20 true 2> /dev/null && rt="chrt -f 20"
[ "$plays" -gt 0 ] \
  && printf '%-5s %-18s %-14s %-14s %s\n' play "longest silence" "sung length" "stops lasted" "load average"
for play in $(seq 0 "$plays"); do
  [ "$plays" -gt 0 ] || break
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
[ -n "$quit" ] || exit 0

# Whether the standalone's process has ended, and the seconds from a `stamp` to its end.
app_ended() { [ -s "$work/app.end" ]; }
until_end() { awk -v from="$1" '{ printf "%.2f", $1 - from }' "$work/app.end"; }

# One quit during play: the song sings, then the server is left as it is (plain), its sink suspended (sink) or the
# server stopped (server), and a second later the window's close button is clicked. Prints the seconds from the click
# to the end of the process into quit_time; past the patience, the server is let go on (the sink resumed, or SIGCONT)
# and the time from then to the end is added in brackets. Answers 1 when the quit took longer than the patience, 2
# when it could not be measured.
quit_once()
{
  local kind="$1" clicked let_go after="" _
  quit_time=""
  [ -n "${app_pid:-}" ] && ! app_ended || start_app || return 2
  parec -d measure.monitor --raw --format=s16le --rate=44100 --channels=1 > "$work/quit.raw" &
  local rec=$!
  sleep 0.5
  if ! start_song "$work/quit.raw"; then
    kill "$rec"; wait "$rec" 2> /dev/null || true
    echo "no singing after five starts" >&2
    return 2
  fi
  kill "$rec"; wait "$rec" 2> /dev/null || true   # no client of the server but the standalone
  sleep 1
  case "$kind" in
    sink) pactl suspend-sink measure 1 ;;
    server) kill -STOP "$server_pid" ;;
  esac
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH - 4 - 13)) $((Y + 4 + 13)); sleep 0.2
  clicked="$(stamp)"
  xdotool click 1
  for i in $(seq $(( patience * 20 ))); do
    if app_ended; then quit_time="$(until_end "$clicked")"; break; fi
    if [ -n "$stacks" ] && [ "$i" -eq 100 ]; then
      timeout 120 gdb -batch -p "$app_pid" -ex 'thread apply all bt 40' > "$work/quit-$kind-$try.stacks" 2>&1 || true
      echo "  (stacks of the quit after 5 s: $work/quit-$kind-$try.stacks)" >&2
    fi
    sleep 0.05
  done
  let_go="$(stamp)"
  case "$kind" in
    sink) pactl suspend-sink measure 0 ;;
    server) kill -CONT "$server_pid" ;;
  esac
  if [ -z "$quit_time" ]; then
    for _ in $(seq 400); do
      if app_ended; then after="$(until_end "$let_go")"; break; fi
      sleep 0.05
    done
    if [ -n "$after" ]; then quit_time=">$patience ($after after the server went on)"
    else
      quit_time=">$(( patience + 20 )) (still running: killed)"
      kill -9 "$app_pid" 2> /dev/null || true
    fi
  fi
  wait "$app_watch" 2> /dev/null || true
  forget "$app_pid"
  forget "$app_watch"
  app_pid=""
  server_answers || { echo "the sound server answers no more" >&2; return 2; }
  case "$quit_time" in ">"*) return 1 ;; esac
}

# The kinds take turns, so that each meets the machine's load alike.
printf 'quits by the close button during play (%d busy loops on CPUs %s): seconds from the click to the end\n' \
  "$loops" "$cpus"
printf '%-4s %-16s %-40s %s\n' try quit seconds "load average"
declare -A times=()
slow=""
for try in $(seq "$quits"); do
  for kind in plain sink server; do
    case "$kind" in plain) label="plain" ;; sink) label="sink suspended" ;; server) label="server stopped" ;; esac
    status=0
    quit_once "$kind" || status=$?
    result="$quit_time"
    [ "$status" -eq 2 ] && { echo "the quit could not be measured" >&2; exit 1; }
    [ "$status" -eq 1 ] && slow=1
    times[$kind]="${times[$kind]:-} $result"
    printf '%-4s %-16s %-40s %s\n' "$try" "$label" "$result" "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
done
printf 'plain quit:%s s; with the sink suspended:%s s; with the server stopped:%s s\n' \
  "${times[plain]}" "${times[sink]}" "${times[server]}"
[ -z "$slow" ] || { echo "a quit waited for the server" >&2; exit 1; }
