#!/usr/bin/env bash
# Remakes the README's pictures of the editor from the real components: runs the gallery under a virtual display
# (Xvfb) and keeps its grabs of the two layouts in docs/. Takes the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/uigallery/uigallery" "$out"
mkdir -p "$root/docs"
cp "$out/editor-visual.png" "$out/editor-compact.png" "$root/docs/"
