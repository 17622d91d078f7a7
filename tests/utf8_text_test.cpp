#include "foundation/utf8_text.h"

#include <gtest/gtest.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Heap copy of exactly the given bytes, so that under ASan a read past them
// is caught.
std::unique_ptr<char[]> ExactCopy(const Bytes& bytes) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// Follow bytes announced by a lead byte, or -1, written out from the table of
// lead classes rather than from ranges.
int32_t AnnouncedFollow(unsigned lead) {
  if (lead <= 0x7F) return 0;
  if (lead <= 0xBF) return -1;
  if (lead <= 0xDF) return 1;
  if (lead <= 0xEF) return 2;
  if (lead <= 0xF7) return 3;
  if (lead <= 0xFB) return 4;
  if (lead <= 0xFD) return 5;
  return -1;
}

struct FollowCase {
  Bytes text;  // NUL-terminated
  int32_t follow;
};

TEST(Utf8Follow, CountsFollowBytesOfWholeSequences) {
  const FollowCase cases[] = {
      {{0x41, 0}, 0},
      {{0xC3, 0xA9, 0}, 1},
      {{0xE2, 0x82, 0xAC, 0}, 2},
      {{0xF0, 0x9F, 0x98, 0x80, 0}, 3},
      {{0xF8, 0x88, 0x80, 0x80, 0x80, 0}, 4},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0}, 5},
      {{0}, 0},  // the terminating NUL itself
      // Only the structure counts: overlong, surrogate, beyond U+10FFFF.
      {{0xC0, 0x80, 0}, 1},
      {{0xED, 0xA0, 0x80, 0}, 2},
      {{0xF4, 0x90, 0x80, 0x80, 0}, 3},
      {{0xF7, 0xBF, 0xBF, 0xBF, 0}, 3},
      // Broken sequences.
      {{0x80, 0}, -1},
      {{0xBF, 0x80, 0}, -1},
      {{0xFE, 0x80, 0}, -1},
      {{0xFF, 0}, -1},
      {{0xC3, 0x41, 0}, -1},
      {{0xE2, 0x82, 0}, -1},
      {{0xE2, 0xC3, 0xA9, 0}, -1},
      {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x7F, 0}, -1},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto text = ExactCopy(c.text);
    EXPECT_EQ(GetUtf8Follow(text.get()), c.follow);
    EXPECT_EQ(QSysDep::GetUtf8Follow(text.get()), c.follow);
  }
}

TEST(Utf8Follow, NeverReadsBehindTheNul) {
  // The byte behind the NUL would complete the sequence; it must not count,
  // and in an exact heap block ASan reports any read of it.
  const Bytes followed = {0xE2, 0x82, 0, 0xAC};
  EXPECT_EQ(GetUtf8Follow(ExactCopy(followed).get()), -1);
  for (unsigned lead = 0xC0; lead <= 0xFD; ++lead) {
    const auto text = ExactCopy({static_cast<unsigned char>(lead), 0});
    EXPECT_EQ(GetUtf8Follow(text.get()), -1) << lead;
  }
}

TEST(Utf8Follow, EveryLeadByteAgreesWithTheLeadTable) {
  for (unsigned lead = 0; lead <= 0xFF; ++lead) {
    SCOPED_TRACE(lead);
    const int32_t announced = AnnouncedFollow(lead);
    Bytes whole = {static_cast<unsigned char>(lead), 0x80, 0xBF, 0x80, 0xBF, 0x80, 0};
    EXPECT_EQ(GetUtf8Follow(ExactCopy(whole).get()), announced);
    // A bad byte at each announced follow position breaks the sequence.
    for (int32_t at = 1; at <= announced; ++at) {
      for (unsigned char bad : {0x00, 0x41, 0x7F, 0xC0, 0xFF}) {
        Bytes broken = whole;
        broken[at] = bad;
        EXPECT_EQ(GetUtf8Follow(ExactCopy(broken).get()), -1) << at << " " << +bad;
      }
    }
  }
}

struct ReviseCase {
  Bytes text;     // the whole buffer, with at least one NUL
  int32_t length; // what is left
  Bytes after;    // the whole buffer afterwards
};

TEST(Utf8Revise, CutsAtTheFirstBrokenSequenceAndWritesOneByte) {
  const ReviseCase cases[] = {
      {{0}, 0, {0}},
      {{0x61, 0x62, 0x63, 0}, 3, {0x61, 0x62, 0x63, 0}},
      {{0x61, 0x62, 0x80, 0x63, 0x64, 0}, 2, {0x61, 0x62, 0, 0x63, 0x64, 0}},
      {{0x61, 0xE2, 0x82, 0}, 1, {0x61, 0, 0x82, 0}},
      {{0x61, 0xFE, 0x62, 0}, 1, {0x61, 0, 0x62, 0}},
      {{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0}, 9,
       {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0}},
      // A 63-byte copy that cut a three-byte character after its first two.
      {{0x61, 0x62, 0xE4, 0xB8, 0}, 2, {0x61, 0x62, 0, 0xB8, 0}},
      // Only the first break is cut; the bytes behind the NUL are left alone.
      {{0x61, 0x80, 0xFF, 0x80, 0, 0xFF, 0}, 1, {0x61, 0, 0xFF, 0x80, 0, 0xFF, 0}},
      {{0x61, 0, 0x80, 0}, 1, {0x61, 0, 0x80, 0}},
      {{0xC0, 0x80, 0xED, 0xA0, 0x80, 0}, 5, {0xC0, 0x80, 0xED, 0xA0, 0x80, 0}},
  };
  for (const ReviseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    for (auto* revise : {&::Utf8Revise, &QSysDep::Utf8Revise}) {
      const auto text = ExactCopy(c.text);
      EXPECT_EQ(revise(text.get()), c.length);
      EXPECT_EQ(Bytes(text.get(), text.get() + c.text.size()), c.after);
    }
  }
}

TEST(Utf8Revise, NullGivesZero) {
  EXPECT_EQ(Utf8Revise(nullptr), 0);
  EXPECT_EQ(QSysDep::Utf8Revise(nullptr), 0);
}

TEST(Utf8Revise, RandomTextsAreLeftStructurallyWhole) {
  // Bytes drawn mostly from the lead and follow ranges, so that whole and
  // broken sequences of every length turn up.
  const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0x00};
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    Bytes original(1 + rng() % 24);
    for (unsigned char& b : original) {
      b = rng() % 3 == 0 ? alphabet[rng() % std::size(alphabet)] : static_cast<unsigned char>(0x80 + rng() % 0x40);
    }
    original.push_back(0);
    const auto text = ExactCopy(original);
    const int32_t length = Utf8Revise(text.get());
    SCOPED_TRACE(testing::PrintToString(original));
    ASSERT_GE(length, 0);
    ASSERT_LT(static_cast<size_t>(length), original.size());
    EXPECT_EQ(text[length], 0);
    // Every byte other than the one at the cut is as it was.
    for (size_t i = 0; i < original.size(); ++i) {
      if (i != static_cast<size_t>(length)) {
        EXPECT_EQ(static_cast<unsigned char>(text[i]), original[i]) << i;
      }
    }
    // What is left walks as whole sequences to its NUL...
    int32_t at = 0;
    while (text[at] != 0) {
      const int32_t follow = GetUtf8Follow(text.get() + at);
      ASSERT_GE(follow, 0) << at;
      at += follow + 1;
    }
    EXPECT_EQ(at, length);
    // ...and the cut was made at a broken sequence or at the text's own end.
    if (original[length] != 0) {
      EXPECT_EQ(GetUtf8Follow(reinterpret_cast<const char*>(original.data()) + length), -1);
    }
  }
}

HostString Host(const std::u16string& units) { return HostString(units); }

struct CastCase {
  std::u16string text;
  int32_t len;
  std::string expected;
};

TEST(CastToString, FitsTheFieldOnACharacterBoundary) {
  const std::u16string euro = u"a\u20AC";       // 61 E2 82 AC
  const std::u16string pair = u"\U0001F600";    // F0 9F 98 80
  const CastCase cases[] = {
      {u"abc", 4, "abc"},
      {u"abc", 0, "abc"},
      {u"abc", -1, "abc"},
      {u"abc", INT32_MIN, "abc"},
      {u"abc", 3, "ab"},
      {u"abc", 2, "a"},
      {u"abc", 1, ""},
      {u"\u00E9", 1, ""},
      {u"\u00E9", 2, ""},
      {u"\u00E9", 3, "\xC3\xA9"},
      {euro, 2, "a"},
      {euro, 4, "a"},
      {euro, 5, "a\xE2\x82\xAC"},
      {pair, 4, ""},
      {pair, 5, "\xF0\x9F\x98\x80"},
      {u"a" + pair, 3, "a"},  // the bound on units splits the pair
      {u"a" + pair, 5, "a"},
      {u"a" + pair, 6, "a\xF0\x9F\x98\x80"},
      {u"", 1, ""},
      {u"", -1, ""},
      {std::u16string(u"ab\0cd", 5), -1, "ab"},
      {std::u16string(u"ab\0cd", 5), 3, "ab"},
      {std::u16string(u"ab\0cd", 5), 2, "a"},
      {std::u16string(u"\0abc", 4), -1, ""},
      {u"\xD800", -1, "\xEF\xBF\xBD"},
      {u"\xDC00x", -1, "\xEF\xBF\xBDx"},
      {u"\xD83D\xD83D\xDE00", -1, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string(u"\xD800\0z", 3), -1, "\xEF\xBF\xBD"},
      {u"x\xD800", 4, "x"},
      {u"x\xD800", 5, "x\xEF\xBF\xBD"},
  };
  for (const CastCase& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.text) << " len " << c.len);
    EXPECT_EQ(DorvCLI::cast_to_string(Host(c.text), c.len, true), c.expected);
    EXPECT_EQ(DorvCLI::cast_to_string(Host(c.text), c.len, false), c.expected);
  }
}

TEST(CastToString, NullGivesEmptyTextForAnyLength) {
  for (int32_t len : {INT32_MIN, -1, 0, 1, 2, 64, INT32_MAX}) {
    EXPECT_EQ(DorvCLI::cast_to_string(HostString(), len, true), "") << len;
    EXPECT_EQ(DorvCLI::cast_to_string(HostString(), len, false), "") << len;
  }
}

// IcuUtf8 returns ICU's encoding of units with U+FFFD for unpaired surrogates.
std::string IcuUtf8(const char16_t* units, int32_t count) {
  std::string out(static_cast<size_t>(count) * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units, count, 0xFFFD, nullptr,
                     &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<size_t>(written));
  return out;
}

// Expected result built character by character with ICU: the characters
// before the first U+0000, as long as their bytes fit in len - 1.
std::string ExpectedCast(const std::u16string& units, int32_t len) {
  std::string result;
  const auto count = static_cast<int32_t>(units.size());
  int32_t i = 0;
  while (i < count) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(units.data(), i, count, c);
    if (c == 0) break;
    const std::string character = IcuUtf8(units.data() + start, i - start);
    if (len > 0 && result.size() + character.size() > static_cast<size_t>(len) - 1) break;
    result += character;
  }
  return result;
}

// Random UTF-16 with every kind of unit: ASCII, two- and three-byte
// characters, paired and lone surrogates, and now and then U+0000.
std::u16string RandomUnits(std::mt19937& rng, size_t maxLength) {
  std::u16string units(rng() % (maxLength + 1), u'\0');
  for (char16_t& unit : units) {
    switch (rng() % 8) {
      case 0: unit = static_cast<char16_t>(rng() % 0x80); break;
      case 1: unit = static_cast<char16_t>(0x80 + rng() % 0x780); break;
      case 2: unit = static_cast<char16_t>(0x800 + rng() % 0xD000); break;
      case 3: unit = static_cast<char16_t>(0xE000 + rng() % 0x2000); break;
      case 4: unit = static_cast<char16_t>(0xD800 + rng() % 0x400); break;
      case 5: unit = static_cast<char16_t>(0xDC00 + rng() % 0x400); break;
      case 6: unit = rng() % 16 == 0 ? u'\0' : u'a'; break;
      default: unit = static_cast<char16_t>(0x4E00 + rng() % 0x5000); break;
    }
  }
  return units;
}

TEST(CastToString, MatchesIcuOnRandomTextAndLengths) {
  std::mt19937 rng(77);
  for (int round = 0; round < 4000; ++round) {
    // Long texts too, past the length that is encoded on the stack.
    const std::u16string units = RandomUnits(rng, round % 10 == 0 ? 700 : 40);
    const int32_t span = static_cast<int32_t>(units.size()) * 3 + 4;
    const int32_t len = static_cast<int32_t>(rng() % (span + 3)) - 2;
    SCOPED_TRACE(testing::Message() << testing::PrintToString(units) << " len " << len);
    const std::string result = DorvCLI::cast_to_string(Host(units), len, round % 2 == 0);
    ASSERT_EQ(result, ExpectedCast(units, len));
    EXPECT_EQ(result.find('\0'), std::string::npos);
    if (len > 0) {
      EXPECT_LE(result.size(), static_cast<size_t>(len) - 1);
    }
  }
}

TEST(CastToString, UnlimitedResultIsTheWholeEncoding) {
  // Without U+0000 and without a limit the bytes are exactly the UTF-8 of the
  // text, as node ids hash them.
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    std::u16string units = RandomUnits(rng, 300);
    for (char16_t& unit : units) {
      if (unit == 0) unit = u'0';
    }
    EXPECT_EQ(DorvCLI::cast_to_string(Host(units), -1, true),
              IcuUtf8(units.data(), static_cast<int32_t>(units.size())));
  }
}

struct WideCase {
  HostString text;
  std::u16string expected;  // without the NUL
};

TEST(ManagedToWide, CopiesTheTextBeforeTheFirstZeroUnit) {
  const WideCase cases[] = {
      {HostString(), u""},
      {Host(u""), u""},
      {Host(u"abc"), u"abc"},
      {Host(std::u16string(u"ab\0cd", 5)), u"ab"},
      {Host(std::u16string(u"\0cd", 3)), u""},
      {Host(u"\xDC00\xD800 \U0001F600"), u"\xDC00\xD800 \U0001F600"},
      {Host(std::u16string(2048, u'\x4E2D')), std::u16string(2048, u'\x4E2D')},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.expected));
    char16_t* wide = ManagedStr2UnmanagedUniStr(c.text);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide, c.expected.size() + 1), c.expected + u'\0');
    delete[] wide;  // ASan reports a mismatch with anything but new[]
  }
}

TEST(WideToManaged, MakesAHostStringUpToTheNul) {
  EXPECT_TRUE(UnmanagedStr2ManagedUniStr(nullptr).IsNull());

  const char16_t empty[] = u"";
  const HostString fromEmpty = UnmanagedStr2ManagedUniStr(empty);
  EXPECT_FALSE(fromEmpty.IsNull());
  EXPECT_EQ(fromEmpty.Units(), u"");

  const char16_t text[] = u"Revit\xD800 \x4E2D\0tail";
  const std::u16string before(text, std::size(text) - 1);
  const HostString host = UnmanagedStr2ManagedUniStr(text);
  EXPECT_FALSE(host.IsNull());
  EXPECT_EQ(host.Units(), u"Revit\xD800 \x4E2D");
  EXPECT_EQ(std::u16string(text, std::size(text) - 1), before);  // only read
}

TEST(WideToManaged, RoundTripsThroughTheWideForm) {
  std::mt19937 rng(9);
  for (int round = 0; round < 300; ++round) {
    std::u16string units = RandomUnits(rng, 60);
    char16_t* wide = ManagedStr2UnmanagedUniStr(Host(units));
    const HostString back = UnmanagedStr2ManagedUniStr(wide);
    delete[] wide;
    EXPECT_EQ(back.Units(), units.substr(0, units.find(u'\0')));
  }
}

}  // namespace
