#include "tree/node.hpp"

#include <cassert>
#include <new>
#include <vector>

namespace velmo {

static_assert(sizeof(NodeMeta) == 16, "NodeMeta is a pointer and two 32-bit offsets");
static_assert(sizeof(Node) == 40, "nodes are stored inline in items and entries; keep them compact");

const SharedText& Node::empty_text() noexcept {
  static const SharedText empty;
  return empty;
}

Node Node::mapping(bool flow_style) noexcept {
  Node node(NodeKind::Mapping);
  ::new (&node.pairs_) Pairs();
  node.flow_style_ = flow_style;
  return node;
}

Node Node::sequence(bool flow_style) noexcept {
  Node node(NodeKind::Sequence);
  ::new (&node.items_) NodeList();
  node.flow_style_ = flow_style;
  return node;
}

Node Node::alias(std::string_view name) {
  Node node(NodeKind::Alias);
  ::new (&node.text_) SharedText(SharedText::copy_of(name));
  return node;
}

void Node::destroy_payload() noexcept {
  switch (kind_) {
    case NodeKind::Scalar:
    case NodeKind::Alias:
      text_.~SharedText();
      break;
    case NodeKind::Sequence:
      items_.~NodeList();
      break;
    case NodeKind::Mapping:
      pairs_.~Pairs();
      break;
    case NodeKind::Null:
      break;
  }
}

void Node::copy_payload_from(const Node& other) {
  switch (other.kind_) {
    case NodeKind::Scalar:
    case NodeKind::Alias:
      ::new (&text_) SharedText(other.text_);
      break;
    case NodeKind::Sequence:
      ::new (&items_) NodeList(other.items_);
      break;
    case NodeKind::Mapping:
      ::new (&pairs_) Pairs(other.pairs_);
      break;
    case NodeKind::Null:
      break;
  }
}

namespace {
// Nesting copied by plain recursion before the copy switches to an explicit stack: as for freeing, deep enough
// that ordinary trees never pay for the stack, shallow enough for any thread's native stack.
constexpr unsigned kRecursiveCopyDepth = 256;
thread_local unsigned copy_depth = 0;

struct CopyLevel {
  CopyLevel() noexcept { ++copy_depth; }
  ~CopyLevel() { --copy_depth; }
  CopyLevel(const CopyLevel&) = delete;
  CopyLevel& operator=(const CopyLevel&) = delete;
};
}  // namespace

Node::Node(const Node& other)
    : kind_(other.kind_),
      style_(other.style_),
      chomping_(other.chomping_),
      flow_style_(other.flow_style_),
      meta_(other.meta_) {
  if (!other.has_children()) {
    copy_payload_from(other);
    return;
  }
  if (copy_depth < kRecursiveCopyDepth) {
    // Collections copy their children through this constructor; past kRecursiveCopyDepth levels the rest of
    // the tree is copied over an explicit stack instead.
    const CopyLevel level;
    copy_payload_from(other);
    return;
  }
  if (kind_ == NodeKind::Sequence) {
    ::new (&items_) NodeList();
  } else {
    ::new (&pairs_) Pairs();
  }
  try {
    copy_descendants_from(other);
  } catch (...) {
    destroy();  // what was copied so far is a whole tree of its own
    throw;
  }
}

Node Node::shell_of(const Node& other) {
  if (!other.has_children()) return Node(other);
  Node shell(other.kind_);
  if (other.kind_ == NodeKind::Sequence) {
    ::new (&shell.items_) NodeList();
  } else {
    ::new (&shell.pairs_) Pairs();
  }
  shell.flow_style_ = other.flow_style_;
  shell.meta_ = other.meta_;  // may throw: the shell is whole by now
  return shell;
}

void Node::copy_descendants_from(const Node& source) {
  // Level by level over an explicit stack, so the native stack stays flat for trees of any depth: each
  // collection is copied as an empty shell into its exactly reserved block (so its address holds), and filled
  // when its frame comes up.
  struct Frame {
    const Node* from;
    Node* to;
  };
  std::vector<Frame> stack{{&source, this}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.from->is_sequence()) {
      NodeList& items = frame.to->items_;
      items.reserve(frame.from->items_.size());
      for (const Node& item : frame.from->items_) {
        Node& copy = items.emplace_back(shell_of(item));
        if (item.has_children()) stack.push_back({&item, &copy});
      }
    } else {
      Pairs& pairs = frame.to->pairs_;
      pairs.reserve(frame.from->pairs_.size());
      for (const PairEntry& entry : frame.from->pairs_) {
        PairEntry& copy = pairs.append_unindexed(shell_of(entry.key_), shell_of(entry.value_));
        if (entry.key_.has_children()) stack.push_back({&entry.key_, &copy.key_});
        if (entry.value_.has_children()) stack.push_back({&entry.value_, &copy.value_});
      }
      // Keys still being filled hash as they will once complete: the source's index is right for them.
      pairs.copy_index_from(frame.from->pairs_);
    }
  }
}

Node& Node::operator=(const Node& other) {
  if (this != &other) *this = Node(other);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this == &other) return *this;
  // `other` may live inside this node's subtree (node = std::move(node.items()[0])): detach it first.
  Node taken(std::move(other));
  this->~Node();
  ::new (static_cast<void*>(this)) Node(std::move(taken));
  return *this;
}

namespace {
// Nesting freed by plain recursion before the destructor switches to an explicit stack: deep enough that
// ordinary trees never pay for it, shallow enough for any thread's native stack.
constexpr unsigned kRecursiveFreeDepth = 256;
thread_local unsigned free_depth = 0;
}  // namespace

void Node::destroy() noexcept {
  if (!has_children()) {
    destroy_payload();
    return;
  }
  release_child_texts();
  if (free_depth >= kRecursiveFreeDepth) free_descendants_iteratively();
  ++free_depth;
  destroy_payload();
  --free_depth;
}

void Node::release_child_texts() noexcept {
  TextReleaser texts;
  const auto take = [&texts](Node& child) {
    if (child.kind_ == NodeKind::Scalar || child.kind_ == NodeKind::Alias) texts.take(child.text_);
  };
  if (kind_ == NodeKind::Sequence) {
    for (Node& item : items_) take(item);
  } else {
    for (PairEntry& entry : pairs_) {
      take(entry.key_);
      take(entry.value_);
    }
  }
}

const Node& Node::child_slot(std::size_t i) const noexcept {
  if (is_sequence()) return items_[i];
  const PairEntry& entry = pairs_[i / 2];
  return i % 2 == 0 ? entry.key() : entry.value();
}

bool Node::has_children() const noexcept {
  return (kind_ == NodeKind::Sequence && !items_.empty()) || (kind_ == NodeKind::Mapping && !pairs_.empty());
}

void Node::free_descendants_iteratively() noexcept {
  // Depth-first without a stack of its own, so freeing needs no memory: each collection on the way down keeps a
  // link to its parent (NodeMeta::set_link), and children go from the last one, so a collection's remaining
  // size says where it resumes. A collection is emptied before it goes, so removing a child destroys only a leaf
  // or an empty shell.
  Node* current = this;
  for (;;) {
    Node* deeper = nullptr;
    while (deeper == nullptr && current->has_children()) {
      if (current->kind_ == NodeKind::Sequence) {
        Node& last = current->items_.back();
        if (last.has_children()) {
          deeper = &last;
        } else {
          current->items_.pop_back();
        }
      } else {
        PairEntry& last = current->pairs_[current->pairs_.size() - 1];
        if (last.value_.has_children()) {
          deeper = &last.value_;
        } else if (last.key_.has_children()) {
          deeper = &last.key_;
        } else {
          current->pairs_.pop_back();
        }
      }
    }
    if (deeper != nullptr) {
      deeper->meta_.set_link(current);
      current = deeper;
      continue;
    }
    if (current == this) return;
    current = static_cast<Node*>(current->meta_.link());  // its emptied child goes on the next round
  }
}

bool nesting_exceeds(const Node& root, std::size_t max_levels) {
  if (max_levels == 0) return true;
  struct Level {
    const Node* node;  // a collection with children
    std::size_t level;
  };
  std::vector<Level> stack;
  if (root.has_children()) stack.push_back({&root, 1});
  while (!stack.empty()) {
    const Level at = stack.back();
    stack.pop_back();
    if (at.level == max_levels) return true;  // its children are one level too deep
    const auto visit = [&](const Node& child) {
      if (child.has_children()) stack.push_back({&child, at.level + 1});
    };
    if (at.node->is_sequence()) {
      for (const Node& item : at.node->items()) visit(item);
    } else {
      for (const PairEntry& entry : at.node->pairs()) {
        visit(entry.key());
        visit(entry.value());
      }
    }
  }
  return false;
}

NodeList& Node::items() {
  assert(is_sequence());
  return items_;
}

const NodeList& Node::items() const noexcept {
  static const NodeList none;
  return is_sequence() ? items_ : none;
}

Pairs& Node::pairs() {
  assert(is_mapping());
  return pairs_;
}

const Pairs& Node::pairs() const noexcept {
  static const Pairs none;
  return is_mapping() ? pairs_ : none;
}

std::size_t Node::size() const noexcept {
  if (is_sequence()) return items_.size();
  if (is_mapping()) return pairs_.size();
  return 0;
}

}  // namespace velmo
