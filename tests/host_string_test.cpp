/*
 * Checks a UTF-16 string holder and its conversions: to UTF-8, to a zero-terminated copy, and back
 * from such a text. Null and empty are told apart on the holder itself, yet both encode to no
 * bytes. Zero units and lone surrogates run through the cases because a text may hold either one.
 * The encoder is checked first against fixed byte sequences, then against ICU on generated text.
 */
#include "platform/host_string.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>

namespace {

TEST(HostString, DefaultIsNullAndAnyTextIsNot) {
  EXPECT_TRUE(HostString().IsNull());
  EXPECT_TRUE(HostString().Units().empty());
  EXPECT_FALSE(HostString(u"").IsNull());
  // The explicit length of 3 keeps the inner zero unit; built from the bare literal, the string
  // would end after "a".
  const std::u16string units(u"a\0\xD800", 3);
  EXPECT_EQ(HostString(units).Units(), units);
}

struct EncodeCase {
  std::u16string units;
  std::string expected;
};

TEST(HostEncodeUtf8, EncodesEveryUnitAndReplacesLoneSurrogates) {
  const EncodeCase cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u07FF\u0800\uFFFF", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // U+0000 is a 00 byte
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDFFF", "\xEF\xBF\xBD"},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // wrong order
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},       // the second high pairs
      {u"abcdefg\xD800", "abcdefg\xEF\xBF\xBD"},                    // high at the end
      {u"\x4E2D\x4E2D\x4E2D\xD800\xDC00", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xF0\x90\x80\x80"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.units));
    EXPECT_EQ(HostEncodeUtf8(HostString(c.units)), c.expected);
  }
  EXPECT_EQ(HostEncodeUtf8(HostString()), "");
  EXPECT_EQ(HostEncodeUtf8(nullptr, 0), "");
}

TEST(HostEncodeUtf8, MatchesIcuOnRandomUnits) {
  // Runs of one kind of unit exercise the paths that take several at a time;
  // lengths pass the one below which a text is encoded on the stack.
  const uint32_t kinds[][2] = {{0x00, 0x80},    {0x80, 0x800},   {0x800, 0xD800},
                               {0xD800, 0xDC00}, {0xDC00, 0xE000}, {0xE000, 0x10000}};
  std::mt19937 rng(42);
  for (int round = 0; round < 3000; ++round) {
    std::u16string units(rng() % (round % 7 == 0 ? 1200 : 40), u'\0');
    size_t kind = rng() % 6;
    for (char16_t& unit : units) {
      // The kind changes only on about one draw in six, so runs form; a high-surrogate run
      // followed by a low one yields a valid pair at the seam.
      if (rng() % 6 == 0) kind = rng() % 6;
      unit = static_cast<char16_t>(kinds[kind][0] + rng() % (kinds[kind][1] - kinds[kind][0]));
    }
    // Three bytes per unit always suffice: a lone surrogate becomes the three-byte U+FFFD, and a
    // pair takes four bytes for two units.
    std::string icu(units.size() * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &written, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    icu.resize(static_cast<size_t>(written));
    ASSERT_EQ(HostEncodeUtf8(HostString(units)), icu) << testing::PrintToString(units);
  }
}

TEST(HostCopyUtf16, CopiesAllUnitsAndAddsAZeroUnit) {
  const std::u16string units(u"x\0\xDC00y", 4);
  const char16_t* copy = HostCopyUtf16(HostString(units));
  ASSERT_NE(copy, nullptr);
  // Reading 5 units from a 4-unit text takes in the added terminator as well.
  EXPECT_EQ(std::u16string(copy, 5), units + u'\0');
  HostReleaseUtf16(copy);

  const char16_t* ofNull = HostCopyUtf16(HostString());
  ASSERT_NE(ofNull, nullptr);
  EXPECT_EQ(ofNull[0], u'\0');
  HostReleaseUtf16(ofNull);
  HostReleaseUtf16(nullptr);
}

TEST(HostStringFromUtf16, StopsAtTheZeroUnitAndKeepsNullAsNull) {
  EXPECT_TRUE(HostStringFromUtf16(nullptr).IsNull());
  // The literal is split because "ab" would otherwise be read as further hex digits of the \xD800
  // escape.
  const char16_t text[] = u"\xD800" u"ab\0cd";
  const HostString host = HostStringFromUtf16(text);
  EXPECT_FALSE(host.IsNull());
  EXPECT_EQ(host.Units(), u"\xD800" u"ab");
}

}  // namespace
