#pragma once

#include <string>

namespace vlr::util::i18n {

// Character tests take one UTF-16 code unit; characters beyond U+FFFF appear as surrogates and
// belong to none of the classes.

// A line may break after the character.
bool isBreakableChar(char16_t c);
// A line may break between two such characters.
bool allowsIdeographicBreaking(char16_t c);
// In vertical text the glyph stands upright instead of being rotated.
bool hasUprightVerticalOrientation(char16_t c);
// The glyph may stand either way in vertical text.
bool hasNeutralVerticalOrientation(char16_t c);

// A letter of a script whose letters join (Arabic and its relatives).
bool isJoiningScriptChar(char16_t c);
// False when the text holds a letter of a script whose letters join.
bool textAllowsLetterSpacing(const std::u16string& text);
// False when the text needs complex shaping that the renderer does not do (Indic, Tibetan,
// Myanmar, Khmer).
bool isStringInSupportedScript(const std::string& text);

// The vertical presentation form of the character, or 0 when it has none.
char16_t verticalPunctuationFor(char16_t c);
// Punctuation replaced by its vertical form where its neighbours stand upright too.
std::u16string toVerticalPunctuation(const std::u16string& text);

} // namespace vlr::util::i18n
