#include "tree/pairs.hpp"

#include <algorithm>

#include "tree/keyed_hasher.hpp"

namespace velmo {

// Open-addressing table with one slot per distinct hash, holding the first entry of that hash; the later entries
// of the same hash follow it in a chain, in the order they were added. Many keys of one hash (aliases of one
// anchor, say) make one chain rather than one long probe run, so adding stays constant time. Each entry's hash
// is kept, so that growing the table or comparing a probe never rehashes a key node.
class Pairs::Index : public memory::InTreeMemory {
 public:
  void clear() noexcept {
    hashes_.clear();
    next_.clear();
    last_.clear();
    slots_.clear();
  }

  void add(std::size_t position, std::uint64_t hash) {
    hashes_.push_back(hash);
    next_.push_back(kEnd);
    last_.push_back(static_cast<std::uint32_t>(position));
    if (slots_.empty() || hashes_.size() * 2 > slots_.size()) {
      grow();
    } else {
      place(position, hash);
    }
  }

  template <class Entries>
  std::optional<std::size_t> find(const Entries& entries, const Node& key, std::uint64_t hash) const {
    return find_if(hash, [&](std::size_t position) { return entries[position].key() == key; });
  }

  // The first position, in the order added, of an entry hashed `hash` that `same` accepts.
  template <class Same>
  std::optional<std::size_t> find_if(std::uint64_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t stored = slots_[slot];
      if (stored == 0) return std::nullopt;
      std::size_t position = stored - 1;
      if (hashes_[position] != hash) continue;
      for (; position != kEnd; position = next_[position]) {
        if (same(position)) return position;
      }
      return std::nullopt;
    }
  }

 private:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

  void place(std::size_t position, std::uint64_t hash) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) {
      const std::size_t first = slots_[slot] - 1;
      if (hashes_[first] == hash) {  // a later entry of a hash already present: the end of its chain
        next_[last_[first]] = static_cast<std::uint32_t>(position);
        last_[first] = static_cast<std::uint32_t>(position);
        return;
      }
      slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }

  void grow() {
    std::size_t capacity = 16;
    while (capacity < hashes_.size() * 4) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
      next_[i] = kEnd;
      last_[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = 0; i < hashes_.size(); ++i) place(i, hashes_[i]);
  }

  std::vector<std::uint64_t, memory::TreeAllocator<std::uint64_t>> hashes_;
  // next_[p]: the entry added after p with p's hash, or kEnd. last_[p], for the first entry p of a hash: the
  // last entry of its chain.
  std::vector<std::uint32_t, memory::TreeAllocator<std::uint32_t>> next_;
  std::vector<std::uint32_t, memory::TreeAllocator<std::uint32_t>> last_;
  std::vector<std::uint32_t, memory::TreeAllocator<std::uint32_t>> slots_;  // first entry position + 1; 0: free
};

Pairs::Pairs() noexcept = default;

Pairs::Pairs(const Pairs& other) : entries_(other.entries_) {
  if (const Index* source = other.index()) entries_.set_header_word(new Index(*source));
}

Pairs::Pairs(Pairs&& other) noexcept = default;

Pairs& Pairs::operator=(const Pairs& other) {
  if (this != &other) *this = Pairs(other);
  return *this;
}

Pairs& Pairs::operator=(Pairs&& other) noexcept {
  Pairs taken(std::move(other));
  std::swap(entries_, taken.entries_);
  return *this;
}

Pairs::~Pairs() { drop_index(); }

void Pairs::drop_index() noexcept {
  if (Index* index = this->index()) {
    delete index;
    entries_.set_header_word(nullptr);
  }
}

void Pairs::rebuild_index() {
  if (entries_.size() <= kIndexThreshold) {
    drop_index();
    return;
  }
  Index* index = this->index();
  if (index == nullptr) {
    index = new Index();
    entries_.set_header_word(index);
  }
  index->clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) index->add(i, key_hash(entries_[i].key_));
}

std::optional<std::size_t> Pairs::find_index(const Node& key) const {
  if (const Index* index = this->index()) return index->find(entries_, key, key_hash(key));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key_ == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Pairs::find_index_if(const Node& key, std::uint64_t hash, SameKey same) const {
  if (const Index* index = this->index()) {
    return index->find_if(hash, [&](std::size_t position) { return same(entries_[position].key_, key); });
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (same(entries_[i].key_, key)) return i;
  }
  return std::nullopt;
}

Node* Pairs::find(const Node& key) {
  const auto position = find_index(key);
  return position ? &entries_[*position].value_ : nullptr;
}

const Node* Pairs::find(const Node& key) const {
  const auto position = find_index(key);
  return position ? &entries_[*position].value_ : nullptr;
}

void Pairs::append_distinct(Node&& key, Node&& value) {
  entries_.emplace_back(std::move(key), std::move(value));
  index_appended(entries_.size() - 1);
}

void Pairs::index_appended(std::size_t first) {
  if (Index* index = this->index()) {
    for (std::size_t i = first; i < entries_.size(); ++i) index->add(i, key_hash(entries_[i].key_));
  } else if (entries_.size() > kIndexThreshold) {
    rebuild_index();
  }
}

void Pairs::append_relocated(const Node* nodes, std::size_t count) {
  static_assert(sizeof(PairEntry) == 2 * sizeof(Node), "an entry is its key node followed by its value node");
  entries_.append_relocated(reinterpret_cast<const PairEntry*>(nodes), count);
  index_appended(entries_.size() - count);
}

Pairs::InsertResult Pairs::insert(Node key, Node value) {
  if (Index* index = this->index()) {
    const std::uint64_t hash = key_hash(key);
    if (const auto position = index->find(entries_, key, hash)) {
      entries_[*position].value_ = std::move(value);
      return {*position, false};
    }
    entries_.emplace_back(std::move(key), std::move(value));
    index->add(entries_.size() - 1, hash);
    return {entries_.size() - 1, true};
  }
  if (const auto position = find_index(key)) {
    entries_[*position].value_ = std::move(value);
    return {*position, false};
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (entries_.size() > kIndexThreshold) rebuild_index();
  return {entries_.size() - 1, true};
}

Pairs::InsertResult Pairs::insert_at(std::size_t position, Node key, Node value) {
  if (const auto existing = find_index(key)) {
    entries_[*existing].value_ = std::move(value);
    return {*existing, false};
  }
  position = std::min(position, entries_.size());
  if (position == entries_.size()) return insert(std::move(key), std::move(value));
  entries_.insert(position, PairEntry(std::move(key), std::move(value)));
  rebuild_index();
  return {position, true};
}

PairEntry& Pairs::append_unindexed(Node&& key, Node&& value) {
  return entries_.emplace_back(std::move(key), std::move(value));
}

void Pairs::copy_index_from(const Pairs& source) {
  drop_index();
  if (const Index* index = source.index()) entries_.set_header_word(new Index(*index));
}

void Pairs::pop_back() noexcept {
  drop_index();
  entries_.pop_back();
}

void Pairs::set_key(std::size_t i, Node key) {
  entries_[i].key_ = std::move(key);
  if (index() != nullptr) rebuild_index();
}

void Pairs::erase(std::size_t i) {
  entries_.erase(i);
  if (index() != nullptr) rebuild_index();
}

void Pairs::clear() noexcept {
  drop_index();
  entries_.clear();
}

namespace {

void add_leaf(KeyedHasher& hasher, const Node& node) {
  hasher.add_u64(static_cast<std::uint64_t>(node.kind()));
  switch (node.kind()) {
    case NodeKind::Scalar:
      hasher.add_bytes(node.value().view());
      break;
    case NodeKind::Alias:
      hasher.add_bytes(node.alias_name());
      break;
    default:
      hasher.add_u64(0);  // an empty collection, or null
      break;
  }
}

std::uint64_t entry_hash(std::uint64_t key, std::uint64_t value) {
  KeyedHasher hasher;
  hasher.add_u64(key);
  hasher.add_u64(value);
  return hasher.finish();
}

}  // namespace

std::uint64_t Pairs::key_hash(const Node& key) {
  if (key.size() == 0) {
    KeyedHasher hasher;
    add_leaf(hasher, key);
    return hasher.finish();
  }
  // Post-order over an explicit stack: a collection's hash is finished once all its children's are. Mapping
  // entries are summed (wrapping) so that their order takes no part, as in node equality.
  struct Frame {
    const Node* node;
    std::size_t next = 0;
    KeyedHasher hasher{};      // sequences: kind, size, then each item's hash
    std::uint64_t entries = 0;  // mappings: the sum of the entries' hashes
    std::uint64_t key = 0;      // mappings: the hash of the key whose value comes next
  };
  std::vector<Frame> stack;
  const auto open = [&stack](const Node& node) {
    Frame& frame = stack.emplace_back();
    frame.node = &node;
    if (node.is_sequence()) {
      frame.hasher.add_u64(static_cast<std::uint64_t>(node.kind()));
      frame.hasher.add_u64(node.size());
    }
  };
  const auto deliver = [](Frame& frame, std::uint64_t hash) {
    if (frame.node->is_sequence()) {
      frame.hasher.add_u64(hash);
    } else if (frame.next % 2 == 1) {
      frame.key = hash;
    } else {
      frame.entries += entry_hash(frame.key, hash);
    }
  };
  open(key);
  std::uint64_t done = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Node& node = *frame.node;
    if (frame.next < node.child_slots()) {
      const Node& child = node.child_slot(frame.next++);
      if (child.size() != 0) {
        open(child);  // `frame` is not used again: the stack may have moved
        continue;
      }
      KeyedHasher leaf;
      add_leaf(leaf, child);
      deliver(frame, leaf.finish());
      continue;
    }
    if (node.is_sequence()) {
      done = frame.hasher.finish();
    } else {
      KeyedHasher hasher;
      hasher.add_u64(static_cast<std::uint64_t>(node.kind()));
      hasher.add_u64(node.size());
      hasher.add_u64(frame.entries);
      done = hasher.finish();
    }
    stack.pop_back();
    if (!stack.empty()) deliver(stack.back(), done);
  }
  return done;
}

}  // namespace velmo
