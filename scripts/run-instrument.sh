#!/usr/bin/env bash
# Installs what is missing, builds the standalone instrument and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
QO_BUILD_TYPE=Release "$root/scripts/build.sh" "$root/build-app" -DQO_BUILD_TESTS=OFF -DQO_BUILD_BENCH=OFF
# Shared data the instrument reads from the common application-data folder (the software-licences page).
cmake --install "$root/build-app" --component common_data
exec "$root/build-app/plugin/QOBeta_artefacts/Release/Standalone/QOBeta" "$@"
