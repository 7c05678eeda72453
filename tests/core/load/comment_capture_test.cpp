/*
 * Drives the tree builder with hand-written event sequences to pin down where comments attach: an
 * inline comment goes to the node just finished, to a key still waiting for its value, or to a
 * collection that has just opened; a standalone comment waits for the next node that can take it;
 * a node keeps its first comment; and aliases take none. The last test loads real text, with and
 * without a leading directive, so both readers are compared. comment_of reduces a node's comment
 * to (text, standalone) so expectations compare against the kNone, standalone and trailing
 * helpers.
 */
#include "load/comment_capture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hand_events.hpp"
#include "load/load.hpp"
#include "load/tree_builder.hpp"
#include "tree/pairs.hpp"

namespace velmo::load {
namespace {

using namespace velmo::load::testing;

// The comment a node carries, as (text, standalone), or nullopt.
std::optional<std::pair<std::string, bool>> comment_of(const Node& node) {
  // A node with no comment attached gives nullptr, which maps to nullopt so it compares equal to
  // kNone.
  const Comment* comment = node.comment();
  if (comment == nullptr) return std::nullopt;
  return std::pair<std::string, bool>(std::string(comment->text.view()), comment->standalone);
}

// kNone has the exact optional type comment_of returns, so EXPECT_EQ compares like with like.
const std::optional<std::pair<std::string, bool>> kNone;
std::optional<std::pair<std::string, bool>> standalone(std::string text) { return std::pair(text, true); }
std::optional<std::pair<std::string, bool>> trailing(std::string text) { return std::pair(text, false); }

// The inline comment follows the value scalar "1", so the value takes it; its text " note" comes
// back trimmed to "note".
TEST(CommentCapture, TrailingCommentGoesToTheValueNotTheKey) {
  // a: 1  # note
  const Node root = build_documents({mapping_start(), scalar("a"), scalar("1"), comment(" note", true), mapping_end(),
                           document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.pairs()[0].value()), trailing("note"));
  EXPECT_EQ(comment_of(root.pairs()[0].key()), kNone);
  EXPECT_EQ(comment_of(root), kNone);
}

// Once the pair a: 1 is complete the standalone comments wait; the second replaces the first, and
// the next node, key b, takes "second".
TEST(CommentCapture, OnlyTheLastOfConsecutiveStandaloneCommentsSurvives) {
  // a: 1 / # first / # second / b: 2
  const Node root = build_documents({mapping_start(), scalar("a"), scalar("1"), comment(" first", false),
                           comment(" second", false), scalar("b"), scalar("2"), mapping_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.pairs()[1].key()), standalone("second"));
  EXPECT_EQ(comment_of(root.pairs()[1].value()), kNone);
}

TEST(CommentCapture, StandaloneBeforeACollectionLandsOnIt) {
  const Node root = build_documents({comment(" about m", false), mapping_start(), scalar("a"), scalar("1"), mapping_end(),
                           document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root), standalone("about m"));
  EXPECT_EQ(comment_of(root.pairs()[0].key()), kNone);
}

// The comment pending for the mapping is lost once the nested sequence opens, so neither the
// mapping nor its value carries it.
TEST(CommentCapture, ANestedCollectionOpeningDropsTheEnclosingCollectionsComment) {
  const Node root = build_documents({comment(" about m", false), mapping_start(), scalar("a"), sequence_start(),
                           scalar("1"), sequence_end(), mapping_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root), kNone);
  EXPECT_EQ(comment_of(root.pairs()[0].value()), kNone);
}

// The flow flag does not change attachment: in both styles the inline comment lands on x, the item
// just finished, and " c " is trimmed to "c".
TEST(CommentCapture, TrailingCommentInASequenceGoesToTheLastItem) {
  // - x  # c      and     [a,  # c \n b]
  for (bool flow : {false, true}) {
    const Node root = build_documents({sequence_start(0, flow), scalar("x"), comment(" c ", true), scalar("y"),
                             sequence_end(), document_end()})
                          .at(0);
    EXPECT_EQ(comment_of(root.items()[0]), trailing("c"));
    EXPECT_EQ(comment_of(root.items()[1]), kNone);
    EXPECT_EQ(comment_of(root), kNone);
  }
}

// No value has started when the inline comment arrives, so the waiting key takes it and the
// sequence that later becomes the value gets nothing.
TEST(CommentCapture, TrailingCommentWhileAKeyWaitsGoesToTheKey) {
  // key:  # c \n  - 1     with the comment before the sequence opens
  const Node root = build_documents({mapping_start(), scalar("key"), comment(" c", true), sequence_start(), scalar("1"),
                           sequence_end(), mapping_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.pairs()[0].key()), trailing("c"));
  EXPECT_EQ(comment_of(root.pairs()[0].value()), kNone);
}

// Here the sequence has opened but holds no item yet, so the inline comment belongs to the
// sequence itself, not to the key or to item 1; the mapping case shows the same for a mapping that
// has just opened.
TEST(CommentCapture, TrailingCommentInAnEmptyCollectionWaitsForItsEnd) {
  // key:  # c \n  - 1     with the comment after the sequence opened
  const Node root = build_documents({mapping_start(), scalar("key"), sequence_start(), comment(" c", true), scalar("1"),
                           sequence_end(), mapping_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.pairs()[0].key()), kNone);
  EXPECT_EQ(comment_of(root.pairs()[0].value()), trailing("c"));
  EXPECT_EQ(comment_of(root.pairs()[0].value().items()[0]), kNone);

  const Node mapping = build_documents({mapping_start(), comment(" m", true), scalar("a"), scalar("1"), mapping_end(),
                              document_end()})
                           .at(0);
  EXPECT_EQ(comment_of(mapping), trailing("m"));
}

// The inline comment after the first alias is not passed on, while the standalone one skips the
// second alias and lands on x.
TEST(CommentCapture, AliasesNeverTakeComments) {
  // - *a  # dropped \n # passes on \n - *a \n - x
  const Node root = build_documents({sequence_start(), alias(1, "a"), comment(" dropped", true), comment(" passes on", false),
                           alias(1, "a"), scalar("x"), sequence_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.items()[0]), kNone);
  EXPECT_EQ(comment_of(root.items()[1]), kNone);
  EXPECT_EQ(comment_of(root.items()[2]), standalone("passes on"));
}

// The value already holds "before", so the later inline "after" is not attached and the standalone
// comment stays.
TEST(CommentCapture, TheFirstCommentOfANodeStays) {
  // The trailing comment goes to the last entry's value, which already has a standalone one.
  const Node root = build_documents({mapping_start(), scalar("a"), comment(" before", false), scalar("1"),
                           comment(" after", true), mapping_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.pairs()[0].value()), standalone("before"));
}

// An empty comment is still recorded; trimming removes spaces, tabs and the no-break space (bytes
// C2 A0) at both ends but keeps the inner space of "x y".
TEST(CommentCapture, TextsAreTrimmedAndMayBeEmpty) {
  const Node root = build_documents({sequence_start(), comment("", false), scalar("a"), comment(" \t\xC2\xA0 x y \t", false),
                           scalar("b"), sequence_end(), document_end()})
                        .at(0);
  EXPECT_EQ(comment_of(root.items()[0]), standalone(""));
  EXPECT_EQ(comment_of(root.items()[1]), standalone("x y"));
}

TEST(CommentCapture, TrailingCommentOnATopLevelScalar) {
  const Node root = build_documents({scalar("x"), comment(" c", true), document_end()}).at(0);
  EXPECT_EQ(comment_of(root), trailing("c"));
}

// The standalone comment after document 0's node carries into document 1 and lands on b, the
// inline one does not reach b, and the final comment with no node after it yields no third
// document.
TEST(CommentCapture, CrossesDocumentBoundaries) {
  // a \n # for b \n --- # dropped \n b
  const std::vector<Node> documents =
      build_documents({scalar("a"), comment(" for b", false), document_end(), comment(" dropped", true), scalar("b"),
             document_end(), comment(" never claimed", false)});
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(comment_of(documents[0]), kNone);
  EXPECT_EQ(comment_of(documents[1]), standalone("for b"));
}

// A second attach leaves the first comment in place, and an alias takes no comment at all.
TEST(CommentCapture, AttachIfAbsent) {
  Node node = Node::scalar(SharedText::copy_of("x"));
  attach_if_absent(node, Comment{SharedText::copy_of("first"), true});
  attach_if_absent(node, Comment{SharedText::copy_of("second"), false});
  EXPECT_EQ(comment_of(node), standalone("first"));
  Node alias = Node::alias("a");
  attach_if_absent(alias, Comment{SharedText::copy_of("c"), true});
  EXPECT_EQ(alias.comment(), nullptr);
}

// Comment lines right below an inline comment, their '#' in its column, are further lines of it, whichever parser
// reads the text (a directive sends it to the full one).
TEST(CommentCapture, AlignedLinesBelowAnInlineCommentContinueIt) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, bool>> b_value;
    std::optional<std::pair<std::string, bool>> c_key;
  };
  // A '#' continues the comment only in the column of the first one, counted in characters: in b:
  // "é"  # x the é is two bytes, yet the '#' sits at character column 8, matching the eight spaces
  // of the next line. Five or seven spaces, a blank line in between, or a '#' at column 0 end the
  // run, and that line becomes c's standalone comment.
  const Case cases[] = {
      {"b: 5  # x\n      # y\n      # z\nc: 1\n", trailing("x\ny\nz"), kNone},
      {"b: 5  # x\n     # y\nc: 1\n", trailing("x"), standalone("y")},
      {"b: 5  # x\n       # y\nc: 1\n", trailing("x"), standalone("y")},
      {"b: 5  # x\n\n      # y\nc: 1\n", trailing("x"), standalone("y")},
      {"b: 5  # x\r\n      # y\r\nc: 1\r\n", trailing("x\ny"), kNone},
      {"b: \"\u00e9\"  # x\n        # y\nc: 1\n", trailing("x\ny"), kNone},
      {"b: 5  # x\n      # y\n# about c\nc: 1\n", trailing("x\ny"), standalone("about c")},
  };
  for (const Case& c : cases) {
    // Each case runs both bare and after a directive, so both readers must attach comments the
    // same way.
    for (const std::string prefix : {"", "%YAML 1.2\n---\n"}) {
      const std::string text = prefix + c.text;
      auto loaded = load_one(std::string_view(text), LoadOptions{});
      const Node* root = std::get_if<Node>(&loaded);
      ASSERT_NE(root, nullptr) << text;
      // Exactly two entries shows the aligned comment lines added no nodes to the mapping.
      ASSERT_EQ(root->size(), 2u) << text;
      EXPECT_EQ(comment_of(root->pairs()[0].value()), c.b_value) << text;
      EXPECT_EQ(comment_of(root->pairs()[1].key()), c.c_key) << text;
    }
  }
}

}  // namespace
}  // namespace velmo::load
