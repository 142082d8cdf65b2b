/*
 * Holds the translation tables from source symbols to the engine's phoneme text, the lists of
 * accepted symbols and vowels, and the membership test for those lists. A value may hold several
 * phonemes joined with "-", the same separator the note builders use, so it can be put into a
 * note's text unchanged. Keys with a space match only when a caller looks up a whole syllable,
 * while the single symbols also serve text that was split into tokens. The tables share keys with
 * different values, so the order in which a caller asks them decides the result.
 */
#include "sequence/PhonemeAliases.h"

#include <algorithm>

namespace QO
{

// Single symbols, then consonant-vowel syllables ("M" is the vowel u). A backslash is part of the
// symbol that contains it.
const std::map<std::string, std::string> JapanesePhonemeAliases = {
    { "a", "a" },       { "i", "i" },       { "M", "u" },        { "e", "e" },       { "o", "o" },
    { "n", "N" },       { "m", "N" },       { "N", "N" },        { "N\\", "N" },     { "N'", "N" },
    { "m'", "N" },      { "k", "k" },       { "k'", "ky" },      { "g", "g" },       { "g'", "gy" },
    { "s", "s" },       { "S", "sh" },      { "t", "t" },        { "t'", "ty" },     { "tS", "ch" },
    { "ts", "ts" },     { "d'", "dy" },     { "h", "h" },        { "C", "hy" },      { "p\\", "f" },
    { "p\\'", "f" },    { "b'", "by" },     { "p'", "p" },       { "J", "ny" },      { "4", "r" },
    { "4'", "ry" },     { "w", "w" },       { "sil", "sil" },    { "Sil", "sil" },   { "k a", "k-a" },
    { "k M", "k-u" },   { "k e", "k-e" },   { "k o", "k-o" },    { "k' a", "ky-a" }, { "k' i", "k-i" },
    { "k' M", "ky-u" }, { "k' e", "ky-e" }, { "k' o", "ky-o" },  { "g a", "g-a" },   { "g M", "g-u" },
    { "g e", "g-e" },   { "g o", "g-o" },   { "g' a", "gy-a" },  { "g' i", "g-i" },  { "g' M", "gy-u" },
    { "g' e", "gy-e" }, { "g' o", "gy-o" }, { "N a", "g-a" },    { "N i", "g-i" },   { "N M", "g-u" },
    { "N e", "g-e" },   { "N o", "g-o" },   { "N' a", "gy-a" },  { "N' M", "gy-u" }, { "N' e", "gy-e" },
    { "N' o", "gy-o" }, { "s a", "s-a" },   { "s i", "s-i" },    { "s M", "s-u" },   { "s e", "s-e" },
    { "s o", "s-o" },   { "S a", "sh-a" },  { "S i", "sh-i" },   { "S M", "sh-u" },  { "S e", "sh-e" },
    { "S o", "sh-o" },  { "dz a", "z-a" },  { "dz i", "z-i" },   { "dz M", "z-u" },  { "dz e", "z-e" },
    { "dz o", "z-o" },  { "dZ a", "j-a" },  { "dZ i", "j-i" },   { "dZ M", "j-u" },  { "dZ e", "j-e" },
    { "dZ o", "j-o" },  { "t a", "t-a" },   { "t e", "t-e" },    { "t o", "t-o" },   { "t' a", "ty-a" },
    { "t' i", "t-i" },  { "t' M", "ty-u" }, { "t' e", "ty-e" },  { "t' o", "ty-o" }, { "ts i", "ts-i" },
    { "ts M", "ts-u" }, { "tS a", "ch-a" }, { "tS i", "ch-i" },  { "tS M", "ch-u" }, { "tS e", "ch-e" },
    { "tS o", "ch-o" }, { "d a", "d-a" },   { "d i", "d-i" },    { "d M", "d-u" },   { "d e", "d-e" },
    { "d o", "d-o" },   { "d' a", "dy-a" }, { "d' i", "d-i" },   { "d' M", "dy-u" }, { "d' e", "dy-e" },
    { "d' o", "dy-o" }, { "n a", "n-a" },   { "n M", "n-u" },    { "n e", "n-e" },   { "n o", "n-o" },
    { "J a", "ny-a" },  { "J i", "n-i" },   { "J M", "ny-u" },   { "J e", "ny-e" },  { "J o", "ny-o" },
    { "h a", "h-a" },   { "h e", "h-e" },   { "h o", "h-o" },    { "C a", "hy-a" },  { "C i", "h-i" },
    { "C M", "hy-u" },  { "C e", "hy-e" },  { "C o", "hy-o" },   { "p\\ a", "f-a" }, { "p\\ M", "f-u" },
    { "p\\ e", "f-e" }, { "p\\ o", "f-o" }, { "p\\' i", "f-i" }, { "b a", "b-a" },   { "b M", "b-u" },
    { "b e", "b-e" },   { "b o", "b-o" },   { "b' a", "by-a" },  { "b' i", "b-i" },  { "b' M", "by-u" },
    { "b' e", "by-e" }, { "b' o", "by-o" }, { "p a", "p-a" },    { "p M", "p-u" },   { "p e", "p-e" },
    { "p o", "p-o" },   { "p' a", "py-a" }, { "p' i", "p-i" },   { "p' M", "py-u" }, { "p' e", "py-e" },
    { "p' o", "py-o" }, { "m a", "m-a" },   { "m M", "m-u" },    { "m e", "m-e" },   { "m o", "m-o" },
    { "m' a", "my-a" }, { "m' i", "m-i" },  { "m' M", "my-u" },  { "m' e", "my-e" }, { "m' o", "my-o" },
    { "j a", "y-a" },   { "j M", "y-u" },   { "j e", "y-e" },    { "j o", "y-o" },   { "4 a", "r-a" },
    { "4 M", "r-u" },   { "4 e", "r-e" },   { "4 o", "r-o" },    { "4' a", "ry-a" }, { "4' i", "r-i" },
    { "4' M", "ry-u" }, { "4' e", "ry-e" }, { "4' o", "ry-o" },  { "w a", "w-a" },   { "w i", "w-i" },
    { "w e", "w-e" },   { "w o", "w-o" },
};

// No key contains a space, so each one can match a single token. Some tokens expand to two
// phonemes, as "I@" to "ih-r", and several spellings fold into one, as "p" and "ph" into "p". Case
// separates sounds: "D" gives "dh" and "d" gives "d". Keys that look like ARPAbet are still read
// as source symbols: "th" gives "t", while "T" gives "th".
const std::map<std::string, std::string> EnglishPhonemeAliases = {
    { "V", "ah" },    { "e", "eh" },    { "I", "ih" },  { "i:", "iy" },   { "{", "ae" },    { "O:", "ao" },
    { "Q", "aa" },    { "U", "uh" },    { "u:", "uw" }, { "@r", "er" },   { "eI", "ey" },   { "aI", "ay" },
    { "OI", "oy" },   { "@U", "ow" },   { "aU", "aw" }, { "I@", "ih-r" }, { "e@", "er-r" }, { "U@", "uw-r" },
    { "O@", "ao-r" }, { "Q@", "aa-r" }, { "w", "w" },   { "j", "y" },     { "b", "b" },     { "d", "d" },
    { "g", "g" },     { "bh", "b" },    { "dh", "d" },  { "gh", "g" },    { "dZ", "jh" },   { "v", "v" },
    { "D", "dh" },    { "z", "z" },     { "Z", "zh" },  { "m", "m" },     { "n", "n" },     { "N", "ng" },
    { "r", "r" },     { "l", "l" },     { "l0", "l" },  { "p", "p" },     { "t", "t" },     { "k", "k" },
    { "ph", "p" },    { "th", "t" },    { "kh", "k" },  { "tS", "ch" },   { "f", "f" },     { "T", "th" },
    { "s", "s" },     { "S", "sh" },    { "h", "hh" },  { "@", "ax" },
};

// mapSourceToken comes here after both alias tables, so an alias of the same spelling wins: a
// plain "dh" becomes "d" through the English table, and "$dh" is the way to get "dh" itself. "N"
// is the one symbol with a capital, which is why a token is tried as written before it is
// lower-cased. The order of the entries has no effect on a lookup.
const std::vector<std::string> PhonemeInventory = {
    "sil", "br", "junk", "N",  "a",  "aa", "ae", "ah", "ao", "aw", "ay", "b",  "by", "ch", "cl", "d",
    "dh",  "dy", "e",    "eh", "er", "ey", "f",  "g",  "gy", "h",  "hh", "hy", "i",  "ih", "iy", "j",
    "jh",  "k",  "ky",   "l",  "m",  "my", "n",  "ng", "ny", "o",  "ow", "oy", "p",  "py", "r",  "ry",
    "s",   "sh", "t",    "th", "ts", "ty", "u",  "uh", "uw", "v",  "w",  "wo", "y",  "z",
};

// Decides what normalisePhonemeString hands to a continuation note. "N" is listed, so it can be
// held like a vowel, while "n" and "ng" are not: "s-a-n" passes on "a". Which vowel is chosen
// depends on its position in the note's text, not on the order here.
const std::vector<std::string> VowelPhonemes = {
    "a",  "i",  "u",  "e",  "o",  "N",  "aa", "ae", "ax", "ah", "ao",
    "aw", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw",
};

// A plain scan from the front, which needs no sorted list, so symbols can be added anywhere. An
// empty symbol is found in neither of the lists above.
bool isInPhonemeList (const std::vector<std::string>& list, std::string_view symbol)
{
    return std::find (list.begin(), list.end(), symbol) != list.end();
}

}   // namespace QO
