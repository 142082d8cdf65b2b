#!/usr/bin/env bash
# Installs what is missing, builds the standalone instrument and starts it. On a machine with no voice installed
# it also installs a demo: the generated demo voice (the vowel voice) and a short song, so a first run can sing at once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/build-app"
"$root/scripts/deps.sh"

# The demo voice is signed with a key pair made here on the first run and kept beside the build (never committed);
# the build takes its public half as the key that verifies voice resources.
QO_BUILD_TYPE=Release "$root/scripts/build.sh" "$app" -DQO_BUILD_TESTS=OFF -DQO_BUILD_BENCH=OFF
voicegen="$app/tools/voicegen/voicegen"
key="$app/demo-voice-key.txt"
if [ ! -s "$key" ]; then
  "$voicegen" bank-key --seed "$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')" > "$key.new"
  mv "$key.new" "$key"
fi
public="$(sed -n 's/^public //p' "$key")"
private="$(sed -n 's/^private //p' "$key")"
if [ "$(sed -n 's/^QO_VPL_VERIFICATION_KEY:STRING=//p' "$app/CMakeCache.txt")" != "$public" ]; then
  QO_BUILD_TYPE=Release "$root/scripts/build.sh" "$app" -DQO_VPL_VERIFICATION_KEY="$public"
fi

# Shared data the instrument reads from the common application-data folder (the software-licences page).
cmake --install "$app" --component common_data
common_dir="$(sed -n 's/^QO_COMMON_APP_DATA_DIR:PATH=//p' "$app/CMakeCache.txt")"

# The demo, only where no voice is installed: the registry of installed voices lives below /opt, the system's
# common application-data folder. The song goes to the instrument's common data folder, and the song chooser
# starts there the first time.
"$root/scripts/install-demo.sh" "$app" "$private" /opt "$common_dir"

exec "$app/plugin/QOBeta_artefacts/Release/Standalone/QOBeta" "$@"
