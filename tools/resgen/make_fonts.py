#!/usr/bin/python3
"""Writes the three embedded fonts into resources/ from Debian font packages, each with its
licence text beside it. Needs fonts-mplus, fonts-noto-cjk-extra, fonts-quicksand and
python3-fonttools. Run with Debian's python3: /usr/bin/python3 tools/resgen/make_fonts.py [name ...]
Names (MPLUS1p-Medium.ttf, NotoSerifJP-SemiBold.ttf, tobrin_qo.ttf) limit the run to those fonts, so one
can be written again with only its own package installed.
"""

import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))

MPLUS = "/usr/share/fonts/opentype/mplus/Mplus1-Medium.otf"
NOTO_TTC = "/usr/share/fonts/opentype/noto/NotoSerifCJK-SemiBold.ttc"
QUICKSAND = "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf"


def licence(doc_package, target):
    shutil.copyfile("/usr/share/doc/%s/copyright" % doc_package, os.path.join(OUT, target + ".LICENSE"))


def subset_font(font, codepoints, path):
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.hinting = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints)
    subsetter.subset(font)
    # Fixed time stamps keep the output byte for byte reproducible.
    font["head"].created = font["head"].modified = 0
    font.save(path, reorderTables=True)


def japanese_codepoints():
    """ASCII, Latin-1 and every character Shift_JIS (CP932) can encode: kana, the JIS kanji
    levels, symbols and full-width forms."""
    cps = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100))
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        try:
            chr(cp).encode("cp932")
        except UnicodeEncodeError:
            continue
        cps.add(cp)
    return sorted(cps)


def write_mplus():
    shutil.copyfile(MPLUS, os.path.join(OUT, "MPLUS1p-Medium.ttf"))
    licence("fonts-mplus", "MPLUS1p-Medium.ttf")


def write_noto():
    noto = TTCollection(NOTO_TTC, lazy=False, recalcTimestamp=False).fonts[0]   # face 0 is the Japanese one
    assert "JP" in noto["name"].getDebugName(4)
    subset_font(noto, japanese_codepoints(), os.path.join(OUT, "NotoSerifJP-SemiBold.ttf"))
    licence("fonts-noto-cjk-extra", "NotoSerifJP-SemiBold.ttf")


def write_tobrin():
    # The controller face: Latin-1, typographic dashes and quotes, and the infinity sign of the level
    # meter's readout (U+221E).
    quicksand = TTFont(QUICKSAND, recalcTimestamp=False)
    subset_font(quicksand, list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) + [0x2013, 0x2014, 0x2018, 0x2019,
                0x201C, 0x201D, 0x2026, 0x221E], os.path.join(OUT, "tobrin_qo.ttf"))
    licence("fonts-quicksand", "tobrin_qo.ttf")


WRITERS = {
    "MPLUS1p-Medium.ttf": write_mplus,
    "NotoSerifJP-SemiBold.ttf": write_noto,
    "tobrin_qo.ttf": write_tobrin,
}


def main():
    names = sys.argv[1:] or list(WRITERS)
    unknown = [name for name in names if name not in WRITERS]
    if unknown:
        sys.exit("unknown font: %s (known: %s)" % (", ".join(unknown), ", ".join(WRITERS)))
    os.makedirs(OUT, exist_ok=True)
    for name in names:
        WRITERS[name]()
    for name in names:
        print("%-26s %9d bytes" % (name, os.path.getsize(os.path.join(OUT, name))))


if __name__ == "__main__":
    main()
