// Untrusted bytes as plain text, and as text fit for XML.

#include "common/plain_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dining {
namespace {

// One row of either table below: `given` goes in and `shown` must come out byte for byte. Both are
// std::string so that a row can hold a NUL, provided it passes a length as the Controls rows do;
// built from a bare literal, the string would end at the first NUL.
struct ShownCase {
  const char* name;
  std::string given;
  std::string shown;
};

class PlainTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(PlainTextTest, HidesNothing) {
  EXPECT_EQ(PlainText(GetParam().given), GetParam().shown);
}

// A hex escape in a literal takes in every hex digit after it, so "\x8d" followed by b, or "\xad"
// followed by ed, has to be split into two literals. In RunOfBlanks the first blank of a run stays
// and each later one is escaped: four blanks come out as one blank and three \x20. CutShort ends
// after two bytes of a three-byte character, and each of the two is escaped by itself.
INSTANTIATE_TEST_SUITE_P(
    Characters, PlainTextTest,
    testing::Values(
        ShownCase{"Printable", "Philosopher 0 is thinking...",
                  "Philosopher 0 is thinking..."},
        ShownCase{"Letters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x9d",
                  "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x9d"},
        ShownCase{"Escapes", "a\\b\n\t", "a\\\\b\\n\\t"},
        ShownCase{"Controls", std::string("\x01\x1b[2J\r\x7f\0", 8),
                  "\\x01\\x1b[2J\\x0d\\x7f\\x00"},
        ShownCase{"C1", "\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
        ShownCase{"ZeroWidth",
                  "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d"
                  "b",
                  "a\\xe2\\x80\\x8b\\xe2\\x80\\x8c\\xe2\\x80\\x8db"},
        ShownCase{"DirectionMarks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
                  "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
        ShownCase{"Overrides", "\xe2\x80\xaa\xe2\x80\xae",
                  "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
        ShownCase{"Isolates", "\xe2\x81\xa6\xe2\x81\xa9",
                  "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
        ShownCase{"Separators", "\xe2\x80\xa8\xe2\x80\xa9",
                  "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
        ShownCase{"WordJoinerAndByteOrderMark", "\xe2\x81\xa0\xef\xbb\xbf",
                  "\\xe2\\x81\\xa0\\xef\\xbb\\xbf"},
        ShownCase{"SoftHyphen",
                  "pass\xc2\xad"
                  "ed",
                  "pass\\xc2\\xaded"},
        ShownCase{"VariationSelectorAndTag", "\xef\xb8\x8f\xf3\xa0\x80\x81",
                  "\\xef\\xb8\\x8f\\xf3\\xa0\\x80\\x81"},
        ShownCase{"BlanksThatAreNoSpace", "\xc2\xa0\xe2\x80\x83\xe3\x80\x80",
                  "\\xc2\\xa0\\xe2\\x80\\x83\\xe3\\x80\\x80"},
        ShownCase{"Noncharacters", "\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90",
                  "\\xef\\xbf\\xbe\\xef\\xbf\\xbf\\xef\\xb7\\x90"},
        ShownCase{"NoncharacterOfAnotherPlane", "\xf0\x9f\xbf\xbf",
                  "\\xf0\\x9f\\xbf\\xbf"},
        // A blank after a blank, so that a run of them shows.
        ShownCase{"RunOfBlanks", "a b  c    d", "a b \\x20c \\x20\\x20\\x20d"},
        ShownCase{"LoneSurrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        ShownCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
        ShownCase{"CutShort", "ok\xe2\x82", "ok\\xe2\\x82"}),
    [](const testing::TestParamInfo<ShownCase>& info) {
      // The name becomes part of the test's name, so it may hold only letters, digits and
      // underscores and must be unique within its table.
      return info.param.name;
    });

// A fixture of its own keeps this table apart from the one above, so both can use the prefix
// Characters and row names such as Controls.
class XmlEscapedTest : public testing::TestWithParam<ShownCase> {};

TEST_P(XmlEscapedTest, IsAlwaysWellFormed) {
  EXPECT_EQ(XmlEscaped(GetParam().given), GetParam().shown);
}

// Unlike PlainText, XmlEscaped leaves U+200B, tabs and newlines as they are. The last row chains
// the two: PlainText has already turned U+FFFE, \x01 and the second blank into escapes, so only <
// and > change, and the backslashes are not doubled.
INSTANTIATE_TEST_SUITE_P(
    Characters, XmlEscapedTest,
    testing::Values(
        ShownCase{"Markup", "<a href=\"x\">&</a>",
                  "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        ShownCase{"TabAndNewlineAsTheyAre", "a\tb\n", "a\tb\n"},
        ShownCase{"LettersAsTheyAre", "caf\xc3\xa9 \xe2\x80\x8b",
                  "caf\xc3\xa9 \xe2\x80\x8b"},
        ShownCase{"Controls", std::string("\x01\x0b\x0c\r\x1b\0", 6),
                  "\\x01\\x0b\\x0c\\x0d\\x1b\\x00"},
        ShownCase{"Noncharacters", "\xef\xbf\xbe\xef\xbf\xbf",
                  "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},
        ShownCase{"InvalidUtf8", "\xed\xa0\x80\xff", "\\xed\\xa0\\x80\\xff"},
        // Plain text is fit as it is, but for the markup.
        ShownCase{"PlainText", PlainText("<\xef\xbf\xbe\x01  >"),
                  "&lt;\\xef\\xbf\\xbe\\x01 \\x20&gt;"}),
    [](const testing::TestParamInfo<ShownCase>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace dining
