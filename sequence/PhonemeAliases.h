#pragma once
// Constant phoneme tables: X-SAMPA-like symbols of other singing-synthesis formats translated into
// the engine's phoneme text (Japanese romanised symbols, lower-case ARPAbet), the symbols the engine
// accepts as they are, and the vowels. Built before any importer runs, never changed; any thread
// may read them. Lookups are exact, case-sensitive byte comparisons.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QO
{

// 172 entries: 34 single symbols and 138 syllables keyed "consonant vowel" ("k a").
extern const std::map<std::string, std::string> JapanesePhonemeAliases;
// 52 entries: English X-SAMPA symbols to ARPAbet.
extern const std::map<std::string, std::string> EnglishPhonemeAliases;
// The 62 symbols the engine accepts as they are.
extern const std::vector<std::string> PhonemeInventory;
// The 22 vowel symbols.
extern const std::vector<std::string> VowelPhonemes;

bool isInPhonemeList (const std::vector<std::string>& list, std::string_view symbol);

}   // namespace QO
