#!/usr/bin/env python3
"""Writes the compressed MusicXML (mxl) fuzzing seeds of tests/fuzz/seeds/mxl/: one short sung score in
archives of different layouts, so the fuzzer starts from archives that reach the score and not only from
the outside sample. Every entry carries a fixed date, so the bytes are the same on every run.

    tools/fuzzseeds/mxl_seeds.py tests/fuzz/seeds/mxl
"""
import io
import os
import sys
import zipfile

DATE = (2024, 1, 2, 3, 4, 6)
MIME = b"application/vnd.recordare.musicxml"


def score(title, notes):
    """A one-part score in 4/4 with a lyric syllable on every note: notes are (step, octave, quarters, lyric)."""
    body = []
    for step, octave, quarters, lyric in notes:
        body.append(
            "<note><pitch><step>%s</step><octave>%d</octave></pitch><duration>%d</duration><type>%s</type>"
            "<lyric number=\"1\"><syllabic>single</syllabic><text>%s</text></lyric></note>"
            % (step, octave, quarters, {1: "quarter", 2: "half", 4: "whole"}[quarters], lyric))
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\"><work><work-title>%s"
            "</work-title></work><part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part>"
            "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time>"
            "<beats>4</beats><beat-type>4</beat-type></time></attributes><sound tempo=\"120\"/>%s</measure>"
            "</part></score-partwise>\n" % (title, "".join(body))).encode()


def container(*paths):
    roots = "".join("<rootfile full-path=\"%s\" media-type=\"application/vnd.recordare.musicxml+xml\"/>" % p
                    for p in paths)
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container><rootfiles>%s</rootfiles></container>\n"
            % roots).encode()


def archive(entries, stream=None):
    """entries: (name, bytes, compression); a directory name ends with "/" and has no bytes."""
    out = stream if stream is not None else io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, compression in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = compression
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o644 << 16
            z.writestr(info, data)
    return out


class Unseekable(io.RawIOBase):
    """A sink that cannot seek back, so entries are written with their sizes in data descriptors after them."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    song = score("seed", [("C", 4, 1, "ka"), ("E", 4, 1, "ri"), ("G", 4, 2, "na")])
    other = score("second", [("A", 4, 2, "so"), ("F", 4, 2, "ra")])
    files = {
        # The usual layout, all stored: the media type first, then the container and the score.
        "stored-mimetype.mxl": archive([("mimetype", MIME, S), ("META-INF/container.xml", container("song.musicxml"), S),
                                        ("song.musicxml", song, S)]),
        # Deflated, with folder entries, the score in a folder and before the container.
        "deflated-folders.mxl": archive([("scores/", b"", S), ("scores/song.xml", song, D), ("META-INF/", b"", S),
                                         ("META-INF/container.xml", container("scores/song.xml"), D)]),
        # Two root files: the first names the score read, the second another score; mixed storage.
        "two-roots.mxl": archive([("META-INF/container.xml", container("song.musicxml", "second.musicxml"), S),
                                  ("song.musicxml", song, D), ("second.musicxml", other, S)]),
    }
    streamed = Unseekable()
    archive([("META-INF/container.xml", container("song.musicxml"), D), ("song.musicxml", song, D)], streamed)
    files["streamed-descriptors.mxl"] = streamed   # sizes after each entry's data
    for name, out in files.items():
        data = bytes(out.data) if isinstance(out, Unseekable) else out.getvalue()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/seeds/mxl")
