/*
 * Tests encoding detection and wide-to-UTF-8 decoding. detect_encoding reads a few leading bytes
 * and picks an encoding from a byte order mark or from where zero bytes fall, with UTF-8 as the
 * fallback. decode_wide converts a whole UTF-16 or UTF-32 buffer into UTF-8. WideDecoder does the
 * same over pieces fed in order, and these tests close each run with finish. A failure comes back
 * as a DecodeError holding a byte index and a detail, with the text before it already written out.
 */
#include "text/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::text {
namespace {

using namespace std::string_literals;

TEST(DetectEncoding, ByteOrderMarksAndNullBytes) {
  struct Case {
    std::string head;
    Encoding expected;
  };
  const Case cases[] = {
      {"\x00\x00\xFE\xFF"s, Encoding::Utf32BE},
      {"\xFF\xFE\x00\x00"s, Encoding::Utf32LE},  // not UTF-16LE's mark before a null character
      {"\xFE\xFF\x00\x61"s, Encoding::Utf16BE},
      {"\xFF\xFE\x61\x00"s, Encoding::Utf16LE},
      {"\xEF\xBB\xBF\x61"s, Encoding::Utf8},
      {"\x00\x00\x00\x61"s, Encoding::Utf32BE},
      {"\x61\x00\x00\x00"s, Encoding::Utf32LE},
      {"\x00\x61\x00\x3A"s, Encoding::Utf16BE},
      {"\x61\x00\x3A\x00"s, Encoding::Utf16LE},
      {"\x61\x00"s, Encoding::Utf16LE},  // a one-character text
      {"\x00\x61"s, Encoding::Utf16BE},
      {"\xFE\xFF"s, Encoding::Utf16BE},  // a mark and nothing else
      {"a: 1"s, Encoding::Utf8},
      {"\xC3\xA9: 1"s, Encoding::Utf8},
      {"a"s, Encoding::Utf8},
      {""s, Encoding::Utf8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_encoding(c.head), c.expected) << testing::PrintToString(c.head);
  }
}

// The bytes of `text` (ASCII and a few wider characters, given as code points) in `encoding`.
std::string encoded(const std::vector<char32_t>& text, Encoding encoding) {
  std::string out;
  // Both BE encodings write most significant byte first; put emits the low `bytes` bytes of a unit
  // in that order, so 0x61 as two bytes is 00 61 big-endian and 61 00 little-endian.
  const bool big = encoding == Encoding::Utf16BE || encoding == Encoding::Utf32BE;
  const auto put = [&](std::uint32_t unit, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
  };
  for (const char32_t cp : text) {
    if (encoding == Encoding::Utf32LE || encoding == Encoding::Utf32BE) {
      put(cp, 4);
    } else if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10), 2);
      put(0xDC00 + ((cp - 0x10000) & 0x3FF), 2);
    } else {
      // Code points below 0x10000, the byte order mark 0xFEFF included, fit in one 16-bit unit.
      put(cp, 2);
    }
  }
  return out;
}

const Encoding kWide[] = {Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf32LE, Encoding::Utf32BE};

TEST(DecodeWide, EveryWideEncodingGivesTheUtf8Text) {
  // "\uFEFFa: é\n- 😀\n": a byte order mark, a two-byte, and a four-byte (surrogate pair) character.
  const std::vector<char32_t> text = {0xFEFF, 'a', ':', ' ', 0xE9, '\n', '-', ' ', 0x1F600, '\n'};
  const std::string utf8 = "\xEF\xBB\xBF" "a: \xC3\xA9\n- \xF0\x9F\x98\x80\n";
  for (const Encoding encoding : kWide) {
    const std::string bytes = encoded(text, encoding);
    // Detection sees only the first kEncodingHeadSize bytes and must still name the encoding the
    // bytes were built in.
    EXPECT_EQ(detect_encoding(bytes.substr(0, kEncodingHeadSize)), encoding) << encoding_name(encoding);
    std::string whole;
    EXPECT_EQ(decode_wide(bytes, encoding, whole), std::nullopt);
    EXPECT_EQ(whole, utf8) << encoding_name(encoding);
    // Cut anywhere, into two pieces or into single bytes, the pieces decode to the same text.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      WideDecoder decoder(encoding);
      std::string pieces;
      EXPECT_EQ(decoder.decode(std::string_view(bytes).substr(0, cut), pieces), std::nullopt);
      EXPECT_EQ(decoder.decode(std::string_view(bytes).substr(cut), pieces), std::nullopt);
      EXPECT_EQ(decoder.finish(), std::nullopt);
      EXPECT_EQ(pieces, utf8) << encoding_name(encoding) << " cut at " << cut;
    }
    WideDecoder decoder(encoding);
    std::string bytewise;
    // One byte per call splits every unit across calls, the hardest case for that carried state.
    for (const char byte : bytes) EXPECT_EQ(decoder.decode(std::string_view(&byte, 1), bytewise), std::nullopt);
    EXPECT_EQ(decoder.finish(), std::nullopt);
    EXPECT_EQ(bytewise, utf8);
    // Nothing at all (not even a buffer) decodes to nothing.
    std::string empty;
    EXPECT_EQ(decode_wide(std::string_view(), encoding, empty), std::nullopt);
    EXPECT_EQ(empty, "");
  }
}

TEST(DecodeWide, RefusesWhatIsNotText) {
  struct Case {
    std::string bytes;
    Encoding encoding;
    std::string decoded;  // what comes before the failure
    std::size_t index;
    std::string detail;
  };
  // The index is the byte offset where the bad unit or pair starts: a high half followed by
  // something other than a low half reports 2, the offset of the high half.
  const Case cases[] = {
      {"a\x00\x00\xDC"s, Encoding::Utf16LE, "a", 2, "unpaired surrogate"},           // a low half alone
      {"a\x00\x00\xD8\x62\x00"s, Encoding::Utf16LE, "a", 2, "unpaired surrogate"},   // a high half, no low
      {"a\x00\x00\xD8"s, Encoding::Utf16LE, "a", 2, "unpaired surrogate"},           // ... and the end
      {"\x00\x61\x00"s, Encoding::Utf16BE, "a", 2, "incomplete code unit"},
      {"a\x00\x00\x00\x00\x00\x11\x00"s, Encoding::Utf32LE, "a", 4, "code point out of range"},
      {"\x00\x00\xD8\x00"s, Encoding::Utf32BE, "", 0, "surrogate code point"},
      {"\x00\x00\x00\x61\x00\x00"s, Encoding::Utf32BE, "a", 4, "incomplete code unit"},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::optional<DecodeError> error = decode_wide(c.bytes, c.encoding, out);
    ASSERT_TRUE(error.has_value()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out, c.decoded) << testing::PrintToString(c.bytes);
    EXPECT_EQ(error->index, c.index) << testing::PrintToString(c.bytes);
    EXPECT_EQ(error->detail, c.detail) << testing::PrintToString(c.bytes);
  }
  // describe only formats an error, naming the decoder's encoding; it decodes nothing.
  const WideDecoder decoder(Encoding::Utf16LE);
  EXPECT_EQ(decoder.describe(DecodeError{6, "unpaired surrogate"}),
            "Invalid UTF-16LE: unpaired surrogate from index 6");
}

}  // namespace
}  // namespace velmo::text
