#!/usr/bin/python3
"""Writes resources/ThirdParty.html: the licences of the libraries, fonts and data the instrument is built
with or loads, taken from the Debian packages' copyright files and the licence files beside the embedded
resources. Set-up installs the page into the product's folder of the common application-data folder, where
the about box's software-licences link opens it.

Run with Debian's python3 after scripts/deps.sh: /usr/bin/python3 tools/resgen/make_third_party.py
"""

import html
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))
OUT = os.path.join(RESOURCES, "ThirdParty.html")

# (title, what it does in the instrument, Debian package whose copyright file holds the licence)
LIBRARIES = [
    ("JUCE 7", "application framework: plug-in wrappers, audio, graphics, files, networking", "juce-modules-source"),
    ("picojson", "JSON parsing of model files and project files", "picojson-dev"),
    ("pystring", "string functions", "libpystring-dev"),
    ("RapidXml", "XML parsing of sequence files", "librapidxml-dev"),
    ("UTF8-CPP", "UTF-8 iteration and conversion", "libutfcpp-dev"),
    ("stb_truetype", "glyph rasterising for the musical view", "libstb-dev"),
    ("Minizip", "reading zip containers of project files", "libminizip-dev"),
    ("zlib", "compression", "zlib1g"),
    ("libcurl", "HTTPS requests of usage statistics", "libcurl4"),
    ("libpng", "PNG pictures", "libpng16-16"),
    ("libjpeg-turbo", "JPEG pictures", "libjpeg62-turbo"),
    ("FreeType", "font rendering", "libfreetype6"),
    ("Fontconfig", "system font lookup", "libfontconfig1"),
    ("ALSA library", "audio devices of the standalone application", "libasound2"),
]

# (title, what it is, licence file beside the resource)
RESOURCE_LICENCES = [
    ("M PLUS 1 (Medium)", "user-interface font", "MPLUS1p-Medium.ttf.LICENSE"),
    ("Quicksand (Bold), subset", "controller font", "tobrin_qo.ttf.LICENSE"),
    ("Noto Serif CJK JP (SemiBold), subset", "caption font", "NotoSerifJP-SemiBold.ttf.LICENSE"),
    ("The CMU Pronouncing Dictionary, syllabified", "English lyric division", "cmudict-0.7b-utf8-spll.LICENSE"),
]

GPL3 = "/usr/share/common-licenses/GPL-3"


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                            check=True)
    return result.stdout.strip()


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def section(anchor, title, note, text):
    return ('<section id="%s">\n<h2>%s</h2>\n<p>%s</p>\n<pre>%s</pre>\n</section>\n'
            % (anchor, html.escape(title), html.escape(note), html.escape(text.rstrip())))


def main():
    parts = []
    index = []
    for number, (title, use, package) in enumerate(LIBRARIES):
        anchor = "lib%d" % number
        note = "%s. Debian package %s %s." % (use[0].upper() + use[1:], package, package_version(package))
        parts.append(section(anchor, title, note, read("/usr/share/doc/%s/copyright" % package)))
        index.append('<li><a href="#%s">%s</a></li>' % (anchor, html.escape(title)))
    for number, (title, use, licence) in enumerate(RESOURCE_LICENCES):
        anchor = "res%d" % number
        note = "%s, embedded in the instrument." % (use[0].upper() + use[1:])
        parts.append(section(anchor, title, note, read(os.path.join(RESOURCES, licence))))
        index.append('<li><a href="#%s">%s</a></li>' % (anchor, html.escape(title)))
    parts.append(section("gpl3", "GNU General Public License, version 3",
                         "The instrument itself, and JUCE as it is used here, are distributed under this licence.",
                         read(GPL3)))
    index.append('<li><a href="#gpl3">GNU General Public License, version 3</a></li>')

    page = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>RI Zuvi QOBeta: third-party software licences</title>\n"
            "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em}"
            "pre{white-space:pre-wrap;background:#f4f4f4;padding:1em;font-size:85%}</style>\n"
            "</head>\n<body>\n<h1>Third-party software licences</h1>\n"
            "<p>The instrument is free software under the GNU General Public License, version 3 or later. "
            "It is built with, embeds or loads the following software, fonts and data; each is listed with its "
            "copyright and licence.</p>\n<ul>\n" + "\n".join(index) + "\n</ul>\n" + "".join(parts)
            + "</body>\n</html>\n")
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    print("%s %d bytes" % (OUT, len(page.encode("utf-8"))))


if __name__ == "__main__":
    main()
