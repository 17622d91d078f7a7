/*
 * Tests two UTF-8 to UTF-16 conversions that treat bad input in opposite ways: hUtf8ToUtf16 skips
 * it or stops there and keeps what it has decoded so far, while MyUtf8ToUtf16 refuses the whole
 * text with -1 and leaves the buffer alone. The tests mostly go through Decode and Convert, which
 * pass an exactly sized heap copy of the text and a buffer filled with kPattern, so that a stray
 * read or write shows. Tables fix the expected outcome for chosen byte sequences. The last tests
 * compare the results with ICU on texts drawn from fixed seeds, so a failing round comes back on
 * the next run.
 */
#include "foundation/utf16.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/alloc.h"

namespace {

using Units = std::u16string;

// A unit no conversion produces from the texts below, so that a unit written
// past the expected end, or written at all on failure, shows.
constexpr char16_t kPattern = 0xA5A5;

// An exactly sized heap copy of text with its zero byte, so that AddressSanitizer
// catches any read past the zero byte.
std::vector<char> Exact(const std::string& text) {
  // c_str() guarantees a zero byte at index size(), so this range of size() + 1 bytes is valid
  // even for an empty text.
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// Decodes text into a buffer of L + 1 units, each one pre-filled with
// kPattern, and returns the decoded units. Also checks the stored count, the
// zero unit and the one unit of room left behind it.
Units Decode(const std::string& text) {
  // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes give one unit, four
  // give two. So L units and the zero unit fit, and one guard unit remains. "abc" gets 5 units:
  // three letters, the zero unit and the guard.
  std::vector<char16_t> buffer(text.size() + 2, kPattern);
  // Starts negative, so that a count the call never stores fails the check below.
  int32_t count = -7;
  const std::vector<char> bytes = Exact(text);
  char16_t* result = hUtf8ToUtf16(bytes.data(), buffer.data(), &count);
  EXPECT_EQ(result, buffer.data());
  EXPECT_GE(count, 0);
  EXPECT_LE(static_cast<std::size_t>(count), text.size());
  // EXPECT does not end the function, and a count out of range would make the indexing below run
  // outside the buffer.
  if (count < 0 || static_cast<std::size_t>(count) > text.size()) return Units();
  EXPECT_EQ(buffer[count], 0);
  // For "\xF0" "ABCD" the buffer has 7 units and the count is 1: unit 1 is zero and units 2 to 6
  // must still hold the pattern.
  for (std::size_t i = count + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kPattern) << i;
  return Units(buffer.data(), count);
}

// Converts text with MyUtf8ToUtf16 into a pattern-filled buffer of capacity
// units; returns the result and leaves the buffer in *out.
int32_t Convert(const std::string& text, int32_t capacity, std::vector<char16_t>* out,
                int32_t iUtf8 = -1) {
  // The extra unit is a guard behind the capacity the call is told about. It also keeps data()
  // non-null for a capacity of zero or less, so those cases test the lack of room and not a null
  // buffer.
  out->assign(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 1, kPattern);
  const std::vector<char> bytes = Exact(text);
  return MyUtf8ToUtf16(bytes.data(), iUtf8, out->data(), capacity);
}

// Checks the guard unit behind the capacity too, since Convert makes it part of the buffer.
bool Untouched(const std::vector<char16_t>& buffer) {
  for (char16_t unit : buffer) {
    if (unit != kPattern) return false;
  }
  return true;
}

struct DecodeCase {
  const char* name;
  std::string text;
  Units units;
};

// The lead byte alone decides how far the decoder moves. F0 to F7 take four bytes whatever
// follows, so "\xF0" "ABCD" leaves only D; F8 to FB take five and FC and FD six. A byte from 80 to
// BF, FE or FF in lead position ends the text, as does a two- or three-byte sequence with a wrong
// follow byte or any sequence cut by the zero byte. Overlong two- and three-byte forms and encoded
// surrogates still decode.
TEST(Utf16Decode, FollowsTheLeadByteTable) {
  const DecodeCase cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"two- and three-byte", "\xC3\xBC\xE2\x82\xAC", u"\u00FC\u20AC"},
      {"highest three-byte", "\xEF\xBF\xBF", u"\uFFFF"},
      {"four-byte pair", "A\xF0\x9F\x98\x80" "B", u"A\xD83D\xDE00" "B"},
      {"lowest four-byte", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {"highest four-byte", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"four-byte lead swallows letters", "\xF0" "ABCD", u"D"},
      {"overlong four-byte skipped", "\xF0\x8F\xBF\xBF" "Z", u"Z"},
      {"four-byte above U+10FFFF skipped", "\xF4\x90\x80\x80" "Z", u"Z"},
      {"F5 lead skipped", "\xF5\x80\x80\x80" "Z", u"Z"},
      {"F7 lead skipped", "\xF7\xBF\xBF\xBF" "Z", u"Z"},
      {"F8 skips five", "\xF8" "ABCDEF", u"EF"},
      {"FB skips five", "\xFB" "ABCDEF", u"EF"},
      {"FC skips six", "\xFC" "ABCDEFG", u"FG"},
      {"FD skips six", "\xFD" "ABCDEFG", u"FG"},
      {"follow byte ends", "A\x80" "B", u"A"},
      {"BF ends", "A\xBF" "B", u"A"},
      {"FE ends", "A\xFE" "B", u"A"},
      {"FF ends", "A\xFF" "B", u"A"},
      {"cut two-byte at end", "A\xC3", u"A"},
      {"cut three-byte at end", "A\xE2\x82", u"A"},
      {"cut four-byte at end", "A\xF0", u"A"},
      {"cut four-byte after two follow bytes", "A\xF0\x9F\x98", u"A"},
      {"two-byte with ASCII follow", "A\xC3" "A", u"A"},
      {"three-byte with ASCII follow", "A\xE2\x82" "A", u"A"},
      {"three-byte with bad first follow", "A\xE2" "A\x82", u"A"},
      {"overlong two-byte decodes", "\xC1\xBF", u"\u007F"},
      {"overlong three-byte decodes", std::string("\xE0\x80\x80", 3), Units(1, u'\0')},
      {"encoded surrogate decodes", "\xED\xA0\x80", u"\xD800"},
      {"C0 80 gives a zero unit", std::string("A\xC0\x80" "B", 4), Units(u"A\0B", 3)},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.text), c.units);
  }
}

TEST(Utf16Decode, NullDestinationGetsAZeroFilledBlockOfLPlusOneUnits) {
  for (const std::string text : {"", "abc", "\xF0\x9F\x98\x80", "ab\x80"}) {
    int32_t count = -1;
    const std::vector<char> bytes = Exact(text);
    char16_t* block = hUtf8ToUtf16(bytes.data(), nullptr, &count);
    ASSERT_NE(block, nullptr);
    // A negative count would become a huge unsigned start index, and the loop below would pass
    // without checking anything.
    ASSERT_GE(count, 0);
    // Everything behind the decoded units is zero; the block is L + 1 units.
    for (std::size_t i = count; i <= text.size(); ++i) EXPECT_EQ(block[i], 0) << i;
    // With a null destination the block belongs to the caller, who releases it with QmFree.
    QmFree(block);
  }
}

TEST(Utf16Decode, CountPointerMayBeNull) {
  char16_t buffer[4] = {kPattern, kPattern, kPattern, kPattern};
  EXPECT_EQ(hUtf8ToUtf16("ab", buffer, nullptr), buffer);
  // The explicit length of 3 brings the zero unit into the comparison.
  EXPECT_EQ(Units(buffer, 3), Units(u"ab\0", 3));
  EXPECT_EQ(buffer[3], kPattern);
}

// The capacity includes room for the zero unit, but the result does not count it: "abc" needs a
// capacity of 4 and gives 3. A refusal gives -1.
struct ConvertCase {
  const char* name;
  std::string text;
  int32_t capacity;
  int32_t result;
  Units units;  // the units before the zero unit, on success
};

TEST(Utf16Convert, ConvertsWellFormedTextThatFits) {
  const ConvertCase cases[] = {
      {"empty", "", 1, 0, u""},
      {"exact fit", "abc", 4, 3, u"abc"},
      {"room to spare", "abc", 2048, 3, u"abc"},
      {"two- and three-byte", "\xC3\xBC\xE2\x82\xAC", 3, 2, u"\u00FC\u20AC"},
      {"pair fits exactly", "\xF0\x9F\x98\x80", 3, 2, u"\xD83D\xDE00"},
      {"noncharacter is well-formed", "\xEF\xBF\xBE", 2, 1, u"\uFFFE"},
      {"last code point", "\xF4\x8F\xBF\xBF", 3, 2, u"\xDBFF\xDFFF"},
      {"last before surrogates", "\xED\x9F\xBF", 2, 1, u"\uD7FF"},
      {"first after surrogates", "\xEE\x80\x80", 2, 1, u"\uE000"},
      {"mode text", "wb+", 100, 3, u"wb+"},
      {"CJK run then ASCII", "\xE4\xB8\xAD\xE6\x96\x87.rvt", 7, 6, u"\u4E2D\u6587.rvt"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char16_t> buffer;
    // Must stop the test on a mismatch, because c.result then serves as length and index into the
    // buffer.
    ASSERT_EQ(Convert(c.text, c.capacity, &buffer), c.result);
    EXPECT_EQ(Units(buffer.data(), c.result), c.units);
    EXPECT_EQ(buffer[c.result], 0);
    // Units behind the zero unit keep their contents.
    for (std::size_t i = c.result + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kPattern);
  }
}

// The needed size has to be known before the first write. "a" and a pair take 3 units and the zero
// unit a fourth, so a capacity of 3 is refused without even the "a" being stored.
TEST(Utf16Convert, RefusesTextThatDoesNotFitAndLeavesBufferUnchanged) {
  const ConvertCase cases[] = {
      {"empty, no room", "", 0, -1, u""},
      {"empty, negative capacity", "", -5, -1, u""},
      {"zero unit does not fit", "abcd", 4, -1, u""},
      {"pair needs two units", "\xF0\x9F\x98\x80", 2, -1, u""},
      {"pair half would fit", "a\xF0\x9F\x98\x80", 3, -1, u""},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char16_t> buffer;
    EXPECT_EQ(Convert(c.text, c.capacity, &buffer), -1);
    EXPECT_TRUE(Untouched(buffer));
  }
}

// The capacity of 2048 is ample, so -1 can only come from the form of the text. Several cases sit
// just past a limit: E0 9F BF would be U+07FF, which fits two bytes, and F0 8F BF BF would be
// U+FFFF, which fits three. The encoded pair spells D83D DE00, the same units that F0 9F 98 80
// gives legally, and is still refused.
TEST(Utf16Convert, RefusesMalformedTextAndLeavesBufferUnchanged) {
  const std::pair<const char*, std::string> cases[] = {
      {"lone follow byte", "A\x80" "B"},
      {"follow byte at start", "\xBF"},
      {"FE", "A\xFE"},
      {"FF", "\xFF" "A"},
      {"cut two-byte", "A\xC3"},
      {"cut three-byte", "A\xE2\x82"},
      {"cut four-byte", "A\xF0\x9F\x98"},
      {"lone four-byte lead", "A\xF0"},
      {"broken two-byte", "A\xC3" "A"},
      {"broken three-byte", "A\xE2\x82" "A"},
      {"broken four-byte", "\xF0" "ABCD"},
      {"overlong C0 80", std::string("A\xC0\x80" "B", 4)},
      {"overlong C1 BF", "\xC1\xBF"},
      {"overlong E0 80 80", std::string("\xE0\x80\x80", 3)},
      {"overlong E0 9F BF", "\xE0\x9F\xBF"},
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80"},
      {"malformed after good text", "dir/\xE4\xB8\xAD/\xC3"},
      {"surrogate inside a CJK run", "\xE4\xB8\xAD\xED\xA0\x80\xE4\xB8\xAD"},
      {"overlong inside a CJK run", "\xE4\xB8\xAD\xE0\x9F\xBF\xE4\xB8\xAD"},
      {"CJK run cut at the end", "\xE4\xB8\xAD\xE4\xB8"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::vector<char16_t> buffer;
    EXPECT_EQ(Convert(text, 2048, &buffer), -1);
    EXPECT_TRUE(Untouched(buffer));
  }
}

TEST(Utf16Convert, NullTextOrBufferGivesMinusOne) {
  char16_t buffer[8] = {kPattern, kPattern, kPattern, kPattern, kPattern, kPattern, kPattern, kPattern};
  EXPECT_EQ(MyUtf8ToUtf16(nullptr, -1, buffer, 8), -1);
  EXPECT_EQ(MyUtf8ToUtf16("abc", -1, nullptr, 8), -1);
  EXPECT_EQ(MyUtf8ToUtf16(nullptr, 3, nullptr, 8), -1);
  for (char16_t unit : buffer) EXPECT_EQ(unit, kPattern);
}

TEST(Utf16Convert, TextIsConvertedToItsZeroByteWhateverTheGivenLength) {
  // A length of 2 does not shorten the result, and 100 must not lead to reads behind the zero
  // byte, which is the last byte of the copy.
  for (int32_t iUtf8 : {-1, -1000, 0, 2, 5, 100}) {
    SCOPED_TRACE(iUtf8);
    std::vector<char16_t> buffer;
    ASSERT_EQ(Convert("hello", 64, &buffer, iUtf8), 5);
    EXPECT_EQ(Units(buffer.data(), 5), u"hello");
  }
}

TEST(Utf16Convert, LongTextsConvertAndFailLikeShortOnes) {
  // Lengths on both sides of the size up to which the conversion works on the
  // stack, and far beyond it.
  for (std::size_t length : {1022u, 1023u, 1024u, 1025u, 5000u, 70000u}) {
    SCOPED_TRACE(length);
    // The closing two-byte character makes units one less than bytes: 1024 bytes are 1022 letters
    // and C3 A9, which give 1023 units and need a capacity of 1024.
    std::string text(length - 2, 'a');
    text += "\xC3\xA9";
    const int32_t units = static_cast<int32_t>(length - 1);
    std::vector<char16_t> buffer;
    ASSERT_EQ(Convert(text, units + 1, &buffer), units);
    EXPECT_EQ(buffer[units - 1], u'\u00E9');
    EXPECT_EQ(buffer[units], 0);
    EXPECT_EQ(buffer[units + 1], kPattern);
    EXPECT_EQ(Convert(text, units, &buffer), -1);
    EXPECT_TRUE(Untouched(buffer));
    text.back() = 'A';  // now a broken two-byte sequence at the very end
    EXPECT_EQ(Convert(text, units + 10, &buffer), -1);
    EXPECT_TRUE(Untouched(buffer));
  }
}

// Random well-formed UTF-8, mixing all four sequence lengths; never U+0000.
std::string RandomWellFormed(std::mt19937& rng, std::size_t chars) {
  std::string text;
  for (std::size_t i = 0; i < chars; ++i) {
    char32_t value = 0;
    // Picks the sequence length first. A plain draw over all code points would give four-byte
    // sequences about 94 times in 100.
    switch (rng() % 4) {
      case 0: value = 1 + rng() % 0x7F; break;
      case 1: value = 0x80 + rng() % (0x800 - 0x80); break;
      case 2:
        // Draws again on a surrogate, which has no well-formed UTF-8 encoding.
        do value = 0x800 + rng() % (0x10000 - 0x800);
        while (value >= 0xD800 && value <= 0xDFFF);
        break;
      default: value = 0x10000 + rng() % (0x110000 - 0x10000); break;
    }
    // Each value takes the shortest form that holds it, so no overlong sequence arises. U+20AC
    // takes the three-byte branch: E0 | 2, 80 | 02 and 80 | 2C give E2 82 AC.
    if (value < 0x80) {
      text += static_cast<char>(value);
    } else if (value < 0x800) {
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (value >> 18));
      text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return text;
}

// ICU's strict conversion; false when ICU finds the text ill-formed.
bool IcuConvert(const std::string& text, Units* units) {
  // One unit per byte and one for the zero is always enough, so a failure status means ill-formed
  // text and not a buffer that is too small.
  std::vector<UChar> buffer(text.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length, text.c_str(), -1,
                &status);
  if (U_FAILURE(status)) return false;
  units->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
  return true;
}

TEST(Utf16CrossCheck, WellFormedTextMatchesIcuUnitForUnit) {
  std::mt19937 rng(20261226);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomWellFormed(rng, rng() % 300);
    Units expected;
    ASSERT_TRUE(IcuConvert(text, &expected));
    std::vector<char16_t> buffer;
    const int32_t result = Convert(text, static_cast<int32_t>(expected.size() + 1), &buffer);
    ASSERT_EQ(result, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(Units(buffer.data(), result), expected);
    ASSERT_EQ(Decode(text), expected);
    // One unit less than the text needs is refused.
    ASSERT_EQ(Convert(text, static_cast<int32_t>(expected.size()), &buffer), -1);
    ASSERT_TRUE(Untouched(buffer));
  }
}

// Well-formed text with up to three bytes replaced, dropped or inserted, the
// new bytes biased toward those where the rules for leads and follow bytes
// change; this keeps most texts one step from well-formed.
std::string NearlyWellFormed(std::mt19937& rng) {
  static constexpr unsigned char kInteresting[] = {
      0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
      0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFC, 0xFE, 0xFF};
  std::string text = RandomWellFormed(rng, 1 + rng() % 6);
  // Makes zero to three edits, but stops once an erase has emptied the text, since the modulo by
  // its size would then divide by zero.
  for (int edits = rng() % 4; edits > 0 && !text.empty(); --edits) {
    const std::size_t at = rng() % text.size();
    unsigned char byte = rng() % 2 ? kInteresting[rng() % sizeof(kInteresting)]
                                   : static_cast<unsigned char>(rng());
    // A zero byte would end the text early for both converters and hide whatever follows it.
    if (byte == 0) byte = 0x61;
    switch (rng() % 3) {
      case 0: text[at] = static_cast<char>(byte); break;
      case 1: text.erase(at, 1); break;
      default: text.insert(at, 1, static_cast<char>(byte)); break;
    }
  }
  return text;
}

TEST(Utf16CrossCheck, RefusesExactlyWhatIcuFindsIllFormed) {
  std::mt19937 rng(5);
  int refused = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = NearlyWellFormed(rng);
    Units expected;
    const bool wellFormed = IcuConvert(text, &expected);
    std::vector<char16_t> buffer;
    // There is always room here, so -1 can only mean that the text was found malformed.
    const int32_t result = Convert(text, static_cast<int32_t>(text.size() + 1), &buffer);
    SCOPED_TRACE(testing::PrintToString(text));
    if (wellFormed) {
      ASSERT_EQ(result, static_cast<int32_t>(expected.size()));
      ASSERT_EQ(Units(buffer.data(), result), expected);
    } else {
      ++refused;
      ASSERT_EQ(result, -1);
      ASSERT_TRUE(Untouched(buffer));
    }
  }
  // The generator must reach both outcomes for the check to mean anything.
  EXPECT_GT(refused, 5000);
  // Both bounds are out of 20000 rounds and depend on the generator: changing how NearlyWellFormed
  // draws its bytes or edits shifts the share of refused texts.
  EXPECT_LT(refused, 15000);
}

}  // namespace
