// Text without the blanks around it, as the updater reads header fields and
// version texts.
#pragma once

#include <string_view>

namespace korvel::updater {

// HTTP's optional white space around a field value.
inline constexpr std::string_view kFieldBlanks = " \t";
// A header line's blanks and its line break.
inline constexpr std::string_view kLineBlanks = " \t\r\n";
// Every ASCII white-space character.
inline constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks);

}  // namespace korvel::updater
