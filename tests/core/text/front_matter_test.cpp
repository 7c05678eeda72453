/*
 * Tests find_front_matter, which splits a text into front matter and the body after it, and
 * skip_leading_white_space. Front matter opens only when the text starts with a line holding "---"
 * and blanks. It closes at the first later line holding only "---" or "..." and blanks. yaml runs
 * from just after the opening dashes to the start of the closing line, and body from the line
 * break ending the closing line. Any other text yields no split.
 */
#include "text/front_matter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmo::text {
namespace {

// Owned copies of the two views, so expected values can be written as literals and compared with
// ==.
struct Split {
  std::string yaml;
  std::string body;
  bool operator==(const Split&) const = default;
};

std::optional<Split> split(std::string_view text) {
  auto fm = find_front_matter(text);
  if (!fm) return std::nullopt;
  return Split{std::string(fm->yaml), std::string(fm->body)};
}

TEST(FrontMatter, ClosesAtALineHoldingOnlyTheDelimiter) {
  struct Case {
    const char* text;
    std::optional<Split> expected;
  };
  // Each case pairs a text with its expected split, or nullopt where no opening line is found or
  // no closing line follows.
  const Case cases[] = {
      {"---\ntitle: Hello\n---\n# Heading\n", Split{"\ntitle: Hello\n", "\n# Heading\n"}},
      {"---\na: 1\n...\nbody", Split{"\na: 1\n", "\nbody"}},
      {"---\na: 1\n---", Split{"\na: 1\n", ""}},
      {"---\na: 1\n---  \t\nbody", Split{"\na: 1\n", "\nbody"}},
      {"---\n---\nbody", Split{"\n", "\nbody"}},
      // CR LF and lone CR line ends: the line break stays with the body.
      {"---\r\na: 1\r\n---\r\nbody\r\n", Split{"\r\na: 1\r\n", "\r\nbody\r\n"}},
      {"---\ra: 1\r---\rbody", Split{"\ra: 1\r", "\rbody"}},
      // Dashes inside a line, or a longer rule line, close nothing.
      {"---\ntitle: \"a --- b\"\n---\nbody", Split{"\ntitle: \"a --- b\"\n", "\nbody"}},
      {"---\ntitle: a---b\n---\n", Split{"\ntitle: a---b\n", "\n"}},
      {"---\nrule: |\n  ----------\n-----\n---\nbody", Split{"\nrule: |\n  ----------\n-----\n", "\nbody"}},
      {"---\na: 1\n--- x\n---\n", Split{"\na: 1\n--- x\n", "\n"}},
      {"---\na: 1\n ---\n---\n", Split{"\na: 1\n ---\n", "\n"}},
      {"---\na: 1\n....\n...\n", Split{"\na: 1\n....\n", "\n"}},
      // The opening line holds only "---" and blanks, as a closing line does.
      {"---  \t\na: 1\n---\n", Split{"  \t\na: 1\n", "\n"}},
      {"---\r\na: 1\n---\n", Split{"\r\na: 1\n", "\n"}},
      {"------\nbody", std::nullopt},
      {"----\ntext\n---\nmore\n", std::nullopt},
      {"--- ---\na: 1\n---\n", std::nullopt},
      {"---title: x\n---\nbody", std::nullopt},
      {"--- a: 1\n---\nbody", std::nullopt},
      {"...\na: 1\n---\n", std::nullopt},
      {"---", std::nullopt},
      {"---\n", std::nullopt},
      {"---\na: 1\nno closing delimiter", std::nullopt},
      {"---\ntitle: a --- b\n", std::nullopt},
      {"# Heading\n---\na: 1\n---\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.expected) << c.text;
}

TEST(FrontMatter, SkipsLeadingUnicodeWhiteSpaceOnly) {
  // Leading blanks and line breaks are dropped; trailing white space in the rest stays.
  EXPECT_EQ(skip_leading_white_space("  \n\n---\na: 1\n---\nbody  \n"), "---\na: 1\n---\nbody  \n");
  EXPECT_EQ(skip_leading_white_space("\t\v\f\r \xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8x "), "x ");
  EXPECT_EQ(skip_leading_white_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark is no white space
  // Input that is all white space leaves an empty view.
  EXPECT_EQ(skip_leading_white_space(" \n "), "");
}

}  // namespace
}  // namespace velmo::text
