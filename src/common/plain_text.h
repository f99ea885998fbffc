// Shows untrusted bytes (a command-line argument, a line of a transcript) as
// one line of plain text that no terminal takes for a control and that can
// hide nothing: printable characters, valid UTF-8 among them, as they are; a
// backslash as \\; a newline and a tab as \n and \t; as \xHH, one per byte,
// every byte of invalid UTF-8 (a lone surrogate among them), a blank right
// after a blank (so that no run of blanks can push text onto a row of its
// own), and every character that a terminal may obey, that breaks the line,
// or that shows nothing or reorders what is around it: the controls (C0,
// DEL, C1, U+2028, U+2029), the marks and controls of direction (U+200E,
// U+200F, U+061C, U+202A to U+202E, U+2066 to U+2069), the zero-width
// characters and joiners (U+200B to U+200D, U+2060 and the invisible
// operators after it, U+034F), U+FEFF, the soft hyphen U+00AD, the other
// invisible format characters, fillers and variation selectors, the blanks
// that are no space (U+00A0, U+2000 to U+200A and the like) and the
// noncharacters (U+FFFE, U+FFFF and their like). Nothing is lost: the escapes
// read back to the bytes.

#ifndef DINING_COMMON_PLAIN_TEXT_H_
#define DINING_COMMON_PLAIN_TEXT_H_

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
// for an attribute or a text node, and every byte that no XML may hold as
// \xHH, as PlainText shows it: the bytes of invalid UTF-8, the C0 controls
// but tab and newline, U+FFFE and U+FFFF; and a carriage return too, which
// a reader of XML would turn into a newline or a blank. Each byte else as
// it is: what goes in is plain text already or the program's own, and what
// comes out is always well-formed.
std::string XmlEscaped(std::string_view text);

}  // namespace dining

#endif  // DINING_COMMON_PLAIN_TEXT_H_
