// Entry names: the host's UTF-8 file names against the library's code page
// 1252 names, and the rules a name must meet to be installed on Windows.
#pragma once

#include <string>

namespace cfl {

// Converts UTF-8 to code page 1252; false when the text is not valid UTF-8
// or holds a character that code page 1252 cannot represent.
bool Utf8ToCp1252(const std::string& utf8, std::string& ansi);

// Converts code page 1252 to UTF-8 for display and for host file names.
std::string Cp1252ToUtf8(const std::string& ansi);

// Text for a terminal: every control character (below 0x20, 0x7F and the
// C1 controls U+0080..U+009F) and every byte that is not part of valid UTF-8
// shown as \xNN, so that a name cannot move the cursor, rewrite the line or
// start an escape sequence. Printable text, backslashes included, is kept.
std::string DisplayText(const std::string& utf8);

// A library name (code page 1252) as DisplayText shows it. The five bytes
// code page 1252 leaves undefined become C1 controls and are escaped; its
// printable characters at 0x80..0x9F (the euro sign, quotes, dashes) show as
// themselves.
std::string DisplayName(const std::string& ansi);

// The spelling under which Windows file systems treat two names as the same:
// letters of code page 1252 with an upper- and a lower-case form folded.
std::string FoldCase(const std::string& ansi);

// One folder or file name (no separators) of an entry name, in code page
// 1252: false, with the reason, when Windows could not create it as given.
bool CheckNameComponent(const std::string& component, std::string& reason);

}  // namespace cfl
