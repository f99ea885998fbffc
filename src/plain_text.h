// Shows untrusted bytes (a command-line argument, a line of a transcript) as
// one line of plain text that no terminal takes for a control: printable
// characters, valid UTF-8 among them, as they are; a backslash as \\; a
// newline and a tab as \n and \t; other controls (C0, DEL, C1, U+2028,
// U+2029), the bidirectional controls (U+202A to U+202E, U+2066 to U+2069),
// U+FEFF and every byte of invalid UTF-8 as \xHH, one per byte. Nothing is
// lost: the escapes read back to the bytes.

#ifndef DINING_PLAIN_TEXT_H_
#define DINING_PLAIN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dining {

std::string PlainText(std::string_view text);

// The most bytes PlainText shows for each byte of its text.
inline constexpr std::size_t kPlainTextBytesPerByte = 4;

// Writes PlainText(text) at `out`, allocating nothing, and returns the end
// of what it wrote.
// REQUIRES: `out` has room for kPlainTextBytesPerByte * text.size() bytes.
char* PlainTextInto(std::string_view text, char* out);

// `text` with the characters XML gives meaning to (& < > ") as entities,
// for an attribute or a text node; each byte else as it is.
std::string XmlEscaped(std::string_view text);

}  // namespace dining

#endif  // DINING_PLAIN_TEXT_H_
