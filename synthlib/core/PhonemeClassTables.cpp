/*
 * Builds fixed tables of phoneme symbols and hands them out by const reference: a map from
 * Mandarin symbols to English ones, a list of symbol classes, sets of vowels, voiced consonants
 * and voiceless fricatives, and a flat list of Mandarin symbols. Helper functions hold the base
 * lists and derive the "+0" and "+1" parts from one list of finals; the Tables constructor
 * combines them into a single constant object. The accessors just read that object, so static
 * initialisers in other source files must not count on it being built.
 */
#include "synthlib/core/PhonemeClassTables.h"

// Symbols are compared byte-wise; several hold a backslash or a grave accent, so every one is
// written as a raw string literal exactly as stored.

namespace Dorn
{
namespace
{
using Strings = std::vector<std::string>;

// The list is made on the first call and then kept, as in the other helpers that return a
// reference, so they can call one another without a fixed order.
const Strings& wholeFinals()
{
    static const Strings s {
        R"(i_n)",  R"(uei)", R"(iE_n)", R"(yE_r)", R"(@N)",  R"(u@N)", R"(@U)",  R"(ia)",  R"(i`)",
        R"(@`)",   R"(i\)",  R"(i@U)",  R"(aI)",   R"(uaI)", R"(y_n)", R"(7)",   R"(iN)",  R"(iE_r)",
        R"(ua_n)", R"(iUN)", R"(AN)",   R"(ei)",   R"(AU)",  R"(uAN)", R"(a_n)", R"(iAN)", R"(y{_n)",
        R"(u@_n)", R"(@_n)", R"(uo)",   R"(UN)",   R"(iAU)", R"(ua)",
    };
    return s;
}

const Strings& mandarinConsonants()
{
    static const Strings s { R"(p_h)", R"(ts\)",  R"(s\)",    R"(ts`)",   R"(k_h)", R"(z`)",
                             R"(t_h)", R"(ts_h)", R"(ts`_h)", R"(ts\_h)", R"(x)",   R"(s`)" };
    return s;
}

// The finals written in two parts: the glide ("+0") followed by the main vowel ("+1").
const Strings& twoPartFinals()
{
    // Each entry also stands in wholeFinals, so ia is known whole and as ia+0 and ia+1. A new
    // entry reaches the class table, the sets and the Mandarin list by itself, but its map entries
    // are written by hand.
    static const Strings s { R"(ia)",   R"(iE_r)", R"(yE_r)", R"(ua)",   R"(uo)",  R"(iAU)",
                             R"(i@U)",  R"(uaI)",  R"(uei)",  R"(iAN)",  R"(iUN)", R"(iE_n)",
                             R"(y{_n)", R"(u@N)",  R"(u@_n)", R"(ua_n)", R"(uAN)" };
    return s;
}

Strings withSuffix (const std::string& suffix)
{
    // The order of twoPartFinals is kept, so the same position in glideParts and vowelParts
    // belongs to the same final.
    Strings out;
    for (const auto& f : twoPartFinals())
        out.push_back (f + suffix);
    return out;
}

const Strings& glideParts()
{
    static const Strings s = withSuffix ("+0");
    return s;
}

const Strings& vowelParts()
{
    static const Strings s = withSuffix ("+1");
    return s;
}

const Strings& chVowels()
{
    // The mark is part of the symbol, so a|CH and a are different keys. The map turns the marked
    // forms into plain vowels, y|CH and i|CH both into i.
    static const Strings s { "y|CH", "a|CH", "i|CH", "u|CH", "o|CH" };
    return s;
}

Strings concat (std::initializer_list<Strings> parts)
{
    // Order and repeats are kept, which shows in the results stored as vectors; nothing here
    // removes a symbol that two lists share.
    Strings out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// The tables are built when the library is loaded, in this order: map, class table, vowels,
// voiced consonants, voiceless fricatives.
struct Tables
{
    std::map<std::string, std::string> mandarinToEnglish;
    std::vector<Strings> classes;
    std::set<std::string> vowels, voiced, voicelessFricatives;
    Strings mandarin;

    Tables()
    {
        // Grouped by English value because many Mandarin symbols share one. A final and its parts
        // are mapped separately: uo gives wo, uo+0 gives w and uo+1 gives aa. The glide parts all
        // become y or w.
        const std::pair<const char*, Strings> byValue[] = {
            { "ih", { R"(i_n)", R"(ia)", R"(iN)" } },
            { "ey", { R"(uei)", R"(ei)" } },
            { "eh", { R"(iE_n)", R"(yE_r)", R"(iE_r)", R"(iE_r+1)" } },
            { "aa",
              { R"(@N)", R"(u@N)", R"(@U)", R"(i@U)", R"(ua_n)", R"(AN)", R"(uAN)", R"(a_n)", R"(iAN)", R"(iAU)",
                R"(ua)", R"(uo+1)" } },
            { "iy", { R"(i`)", R"(i\)", R"(y_n)" } },
            { "ae", { R"(@`)", R"(u@_n)", R"(@_n)" } },
            { "ay", { R"(aI)", R"(uaI)", R"(uaI+1)", R"(uei+1)" } },
            { "uw", { R"(7)", R"(iUN)", R"(iUN+1)" } },
            { "aw", { R"(AU)", R"(iAU+1)", R"(iAN+1)", R"(iE_n+1)", R"(y{_n+1)", R"(ua_n+1)", R"(uAN+1)" } },
            { "ii", { R"(y{_n)" } },
            { "wo", { R"(uo)" } },
            { "M", { R"(UN)" } },
            { "p", { R"(p_h)" } },
            { "ts", { R"(ts\)", R"(ts_h)", R"(ts\_h)", R"(ts`)", R"(ts`_h)" } },
            { "sh", { R"(s\)", R"(s`)" } },
            { "k", { R"(k_h)" } },
            { "z", { R"(z`)" } },
            { "th", { R"(t_h)" } },
            { "h", { R"(x)" } },
            { "y",
              { R"(ia+0)", R"(iE_r+0)", R"(yE_r+0)", R"(iAU+0)", R"(i@U+0)", R"(iAN+0)", R"(iUN+0)", R"(iE_n+0)",
                R"(y{_n+0)", R"(yE_r+1)" } },
            { "w",
              { R"(ua+0)", R"(uo+0)", R"(uaI+0)", R"(uei+0)", R"(u@N+0)", R"(u@_n+0)", R"(ua_n+0)", R"(uAN+0)",
                R"(u@_n+1)" } },
            { "ah", { R"(ia+1)", R"(ua+1)" } },
            { "ow", { R"(i@U+1)", R"(u@N+1)" } },
            { "i", { "y|CH", "i|CH" } },
            { "a", { "a|CH" } },
            { "u", { "u|CH" } },
            { "o", { "o|CH" } },
        };
        // emplace leaves an existing key alone, so if a symbol were listed under two values, the
        // earlier row would win.
        for (const auto& [value, keys] : byValue)
            for (const auto& key : keys)
                mandarinToEnglish.emplace (key, value);

        const Strings classVowels = concat ({ { "a",  "i",  "u",  "e",  "o",  "wo", "ey", "aw", "ay", "ow", "oy",
                                                "aa", "uh", "iy", "ih", "ah", "uw", "eh", "ae", "er", "ao" },
                                              wholeFinals(),
                                              vowelParts(),
                                              chVowels() });
        // Rows carry no name, so a class is known by its position alone: the vowels are row 2, the
        // glides row 7 and junk row 13. Inserting or moving a row renumbers others.
        classes = {
            { "sil", "Sil", "SIL" },
            { "br", "Br", "BR" },
            classVowels,
            { "n", "N", "m", "ny", "my", "ng" },
            { "g", "d", "b", "gy", "dy", "by", "dh" },
            { "z", "zh", "v", R"(z`)" },
            { "j", "jh" },
            concat ({ { "y", "w" }, glideParts() }),
            { "r", "ry", "l" },
            { "k", "t", "p", "ky", "ty", "py", R"(p_h)", R"(k_h)" },
            { "s", "sh", "h", "C", "f", "hy", "hh", "th", R"(s\)" },
            { "ch", "ts", R"(ts\)", R"(ts`)", R"(t_h)", R"(ts_h)", R"(ts\_h)", R"(ts`_h)" },
            { "cl" },
            { "junk" },
        };

        // Symbols are case-sensitive: N counts as a vowel in this set, while n goes to the voiced
        // consonants below. The class table holds both in one row, so neither grouping can be
        // derived from the other.
        const Strings englishVowels { "ih", "eh", "ae", "aa", "ah", "uh", "ax", "iy", "uw", "ao", "er", "ey",
                                      "ay", "oy", "ow", "aw", "a",  "i",  "u",  "e",  "o",  "wo", "N" };
        for (const auto* list : { &englishVowels, &wholeFinals(), &vowelParts(), &chVowels() })
            vowels.insert (list->begin(), list->end());

        const Strings voicedConsonants { "w", "y", "m", "ng", "v", "z", "zh", "jh", "l", "n", "r", "cl" };
        voiced.insert (voicedConsonants.begin(), voicedConsonants.end());
        // The glide parts join the voiced consonants and the main vowel parts the vowels, so one
        // final is split between two sets: uo+0 is voiced, uo+1 a vowel.
        voiced.insert (glideParts().begin(), glideParts().end());

        voicelessFricatives = { "f", "s", "th", "sh", "hh" };

        // This gives 84 entries: 33 whole finals, 12 consonants, 17 glide parts, 17 main vowel
        // parts and 5 CH vowels. Each has a key in the map above; an addition to these lists needs
        // a map entry to keep that so.
        mandarin = concat ({ wholeFinals(), mandarinConsonants(), glideParts(), vowelParts(), chVowels() });
    }
};
}   // namespace
}   // namespace Dorn

namespace Dorn
{
namespace
{
// Built at load time, before any model exists.
const Tables tables;
}   // namespace

// The map is const, so keys are looked up with find or at; operator[] does not compile on it.
const std::map<std::string, std::string>& MandarinToEnglishPhonemeMap()
{
    return tables.mandarinToEnglish;
}
// Returns the whole class table, all fourteen rows; the silence symbols are just row 0.
const std::vector<std::vector<std::string>>& SilenceSymbols()
{
    return tables.classes;
}
const std::set<std::string>& VowelSymbols()
{
    return tables.vowels;
}
const std::set<std::string>& VoicedConsonantSymbols()
{
    return tables.voiced;
}
const std::set<std::string>& VoicelessFricativeSymbols()
{
    return tables.voicelessFricatives;
}
// Positions depend on the order of joining: a final added to wholeFinals shifts the consonants and
// everything after them.
const std::vector<std::string>& MandarinSymbols()
{
    return tables.mandarin;
}
}   // namespace Dorn
