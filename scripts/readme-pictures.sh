#!/usr/bin/env bash
# Remakes the README's pictures of the editor from the real components, as a user sees it after the README's steps:
# the demo the run script installs (the same script, into a temporary folder) with its voice loaded and its song
# open. Runs the gallery under a virtual display (Xvfb) and keeps its grabs of the two layouts in docs/. Takes the
# build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The demo voice, signed with a key pair of this run, and the demo song, where nothing of the user's is touched.
"$build/tools/voicegen/voicegen" bank-key --seed 58 > "$work/key.txt"
public="$(sed -n 's/^public //p' "$work/key.txt")"
private="$(sed -n 's/^private //p' "$work/key.txt")"
mkdir -p "$work/home"
HOME="$work/home" "$root/scripts/install-demo.sh" "$build" "$private" "$work/voices" "$work/songs"

MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/uigallery/uigallery" "$work/out" readme \
  "$work/voices" "$public" "$work/songs/Demo Song.musicxml"
mkdir -p "$root/docs"
cp "$work/out/editor-visual.png" "$work/out/editor-compact.png" "$root/docs/"
