#!/usr/bin/env bash
# Installs the demo where no voice is installed yet: the generated demo voice (it sings vowels), signed with the given private
# key, below the voice root, and "Demo Song.musicxml" in the song folder; the song chooser then opens beside the
# song the first time (unless the user has a remembered folder of their own already).
#
#   install-demo.sh <build folder> <private key> <voice root> <song folder>
#
# The run script passes /opt, the system's common application-data folder, and the instrument's common data
# folder; the picture script passes folders of its own.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: install-demo.sh <build folder> <private key> <voice root> <song folder>" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1" private="$2" voices="$3" songs="$4"

registry="$voices/Rozov Instruments/VoiceDatabase/InstalledVoices.plist"
if [ -e "$registry" ]; then
  echo "A voice is installed already ($registry): no demo."
  exit 0
fi
"$build/tools/voicegen/voicegen" bank --private-key "$private" --voices 1 --vowels "$voices"
song="$songs/Demo Song.musicxml"
install -D -m 0644 "$root/tools/demo/Demo Song.musicxml" "$song"
echo "Installed the demo voice and \"$song\"."
"$build/tools/appfolders/appfolders" remember-song "$song"
