#include "common/plain_text.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace dining {
namespace {

// A well-formed UTF-8 sequence at the start of some text.
struct Utf8Character {
  std::size_t length = 0;  // its bytes; 0 when no sequence starts there
  char32_t codePoint = 0;  // what it encodes
};

Utf8Character DecodeUtf8(std::string_view text) {
  const auto byteAt = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) {
    return {1, lead};
  }
  // The lead byte fixes the length and the range of the second byte, which
  // rules out overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  char32_t codePoint = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    codePoint = lead & 0x1fU;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    codePoint = lead & 0x0fU;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    codePoint = lead & 0x07U;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return {};
  }
  if (text.size() < length) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
      return {};
    }
    codePoint = (codePoint << 6U) | (next & 0x3fU);
  }
  return {length, codePoint};
}

// Characters that a terminal may obey, that break the line, or that show
// nothing or reorder what is around them, so that a line could hide or
// disguise text: C0, DEL, C1 (U+0085 among them), the line and paragraph
// separators, the marks, embeddings, overrides and isolates of direction,
// the zero-width characters and joiners, the byte-order mark, the soft
// hyphen, the other invisible format characters, fillers and variation
// selectors, the blanks that are no space, and the noncharacters (U+FFFE
// and U+FFFF among them, which no XML may hold).
bool IsHidden(char32_t codePoint) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kHidden[] = {
      {0x00, 0x1f},       {0x7f, 0xa0},       {0xad, 0xad},
      {0x34f, 0x34f},     {0x61c, 0x61c},     {0x115f, 0x1160},
      {0x1680, 0x1680},   {0x17b4, 0x17b5},   {0x180b, 0x180f},
      {0x2000, 0x200f},   {0x2028, 0x202f},   {0x205f, 0x206f},
      {0x3000, 0x3000},   {0x3164, 0x3164},   {0xfdd0, 0xfdef},
      {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},   {0xffa0, 0xffa0},
      {0xfff9, 0xfffb},   {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
      {0xe0000, 0xe0fff},
  };
  if ((codePoint & 0xfffeU) == 0xfffeU) {
    return true;  // U+FFFE and U+FFFF, and their like in every plane
  }
  return std::any_of(
      std::begin(kHidden), std::end(kHidden), [&](const Range& range) {
        return codePoint >= range.first && codePoint <= range.last;
      });
}

// Characters that XML cannot carry as they are: those that no XML document
// may hold, even as a reference (C0 but tab, newline and carriage return;
// the surrogates, which are no UTF-8 either; U+FFFE and U+FFFF), and the
// carriage return, which a reader of XML turns into a newline or a blank.
bool IsUnfitForXml(char32_t codePoint) {
  return (codePoint < 0x20 && codePoint != '\t' && codePoint != '\n') ||
         codePoint == 0xfffe || codePoint == 0xffff;
}

// Hands `append` each byte of `bytes` as \xHH.
template <typename Append>
void AppendHexBytes(Append& append, std::string_view bytes) {
  constexpr const char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char escape[] = {'\\', 'x', kHex[byte >> 4U], kHex[byte & 0xfU]};
    append(std::string_view(escape, sizeof escape));
  }
}

// A character shown by an escape of its own.
struct Escape {
  std::string_view character;
  std::string_view shown;
};

// Hands `append`, piece by piece, `text` with each character of `escapes`
// shown by its escape, and as \xHH each byte of invalid UTF-8 and each
// character that `hexEscaped` holds for, given the character and the bytes
// of the one before it. Allocates nothing itself.
template <typename HexEscaped, typename Append>
void ShowEscaped(std::string_view text, std::initializer_list<Escape> escapes,
                 HexEscaped hexEscaped, Append append) {
  std::string_view previous;
  while (!text.empty()) {
    const Utf8Character character = DecodeUtf8(text);
    const std::string_view bytes =
        text.substr(0, std::max<std::size_t>(character.length, 1));
    const auto* const escape =
        std::find_if(escapes.begin(), escapes.end(),
                     [&](const Escape& one) { return one.character == bytes; });
    if (escape != escapes.end()) {
      append(escape->shown);
    } else if (character.length == 0 ||
               hexEscaped(character.codePoint, previous)) {
      AppendHexBytes(append, bytes);
    } else {
      append(bytes);
    }
    previous = bytes;
    text.remove_prefix(bytes.size());
  }
}

// PlainText's pieces of `text`, handed to `append`.
template <typename Append>
void ShowPlainText(std::string_view text, Append append) {
  ShowEscaped(
      text, {{"\n", "\\n"}, {"\t", "\\t"}, {"\\", "\\\\"}},
      [](char32_t codePoint, std::string_view previous) {
        return IsHidden(codePoint) || (codePoint == ' ' && previous == " ");
      },
      append);
}

}  // namespace

std::string PlainText(std::string_view text) {
  std::string shown;
  ShowPlainText(text, [&](std::string_view piece) { shown += piece; });
  return shown;
}

char* PlainTextInto(std::string_view text, char* out) {
  ShowPlainText(text, [&](std::string_view piece) {
    out = std::copy(piece.begin(), piece.end(), out);
  });
  return out;
}

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  ShowEscaped(
      text, {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}},
      [](char32_t codePoint, std::string_view /*previous*/) {
        return IsUnfitForXml(codePoint);
      },
      [&](std::string_view piece) { escaped += piece; });
  return escaped;
}

}  // namespace dining
