#include "plain_text.h"

#include <algorithm>
#include <cstddef>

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

// Characters that a terminal may obey, that break the line, or that reorder
// or hide what is around them: C0, DEL, C1 (U+0085 among them), the line and
// paragraph separators, the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) and the byte-order mark U+FEFF.
bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) ||
         codePoint == 0x2028 || codePoint == 0x2029 ||
         (codePoint >= 0x202a && codePoint <= 0x202e) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0xfeff;
}

// Hands `append` the shown text of `text`, piece by piece.
template <typename Append>
void ShowPlainText(std::string_view text, Append append) {
  constexpr const char kHex[] = "0123456789abcdef";
  while (!text.empty()) {
    const Utf8Character character = DecodeUtf8(text);
    const std::string_view bytes =
        text.substr(0, std::max<std::size_t>(character.length, 1));
    if (bytes == "\n") {
      append("\\n");
    } else if (bytes == "\t") {
      append("\\t");
    } else if (bytes == "\\") {
      append("\\\\");
    } else if (character.length == 0 || IsControl(character.codePoint)) {
      for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const char escape[] = {'\\', 'x', kHex[byte >> 4U], kHex[byte & 0xfU]};
        append(std::string_view(escape, sizeof escape));
      }
    } else {
      append(bytes);
    }
    text.remove_prefix(bytes.size());
  }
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
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace dining
