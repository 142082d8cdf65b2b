#pragma once
// The fixed phoneme tables the singing models classify symbols with: the Mandarin-to-English
// map, the vowel, voiced-consonant and voiceless-fricative lists, and the 14-class table.
// Built once when the library is loaded; read-only afterwards, so any thread may read them.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Dorn
{
/** Each of the 84 Mandarin symbols (X-SAMPA style) to an English-style symbol. */
const std::map<std::string, std::string>& MandarinToEnglishPhonemeMap();

/** The phoneme class table: 14 lists of symbols, the list's position being its class index. */
const std::vector<std::vector<std::string>>& SilenceSymbols();

/** Vowel-like symbols (78). */
const std::set<std::string>& VowelSymbols();

/** Voiced consonants and the glide parts of two-part Mandarin finals (29). */
const std::set<std::string>& VoicedConsonantSymbols();

/** The five voiceless fricatives. */
const std::set<std::string>& VoicelessFricativeSymbols();

/** The 84 Mandarin symbols in table order (whole finals, consonants, glide parts, vowel parts, CH vowels). */
const std::vector<std::string>& MandarinSymbols();
}   // namespace Dorn
