// The YamlDocument instance: a document tree with the source text it was built from and its editing state.
#pragma once

#include <nanobind/nanobind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "convert/tree_to_python.hpp"
#include "editing/document.hpp"
#include "load/load.hpp"
#include "schema/schema_handle.hpp"
#include "serializer/serialize_options.hpp"
#include "sync/borrow_flag.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::py {

// The editing state lives in the core's document, with the schema its values convert with; this adds what only
// the module needs: the guard that keeps other threads off it while a call runs with the interpreter lock released.
struct YamlDocument : editing::Document {
  BorrowFlag borrow;
  // What editing::plain_keys last said of the root, for the borrow generation it was found in:
  // (generation + 1) * 2 + answer, or 0 before the first time. Readers may fill it in together.
  mutable std::atomic<std::uint64_t> plain_keys_seen{0};
  // Loaded as one of the documents of a stream (parse_all_docs), whose errors name it by its index.
  bool of_stream = false;

  YamlDocument(SchemaHandle s, Node r, std::optional<SharedText> src)
      : editing::Document(std::move(r), std::move(src)) {
    schema = std::move(s);
  }

  static constexpr const char* kVersion = "1.2";
};

// Where a document stands in the text it was loaded from: its position among the stream's documents, and
// whether the text holds others too.
struct StreamPlace {
  std::size_t index = 0;
  bool has_many = false;
  bool of_stream = false;  // loaded by a function that gives every document of a stream
};

// A new YamlDocument object holding the given state; `options` are those the tree was loaded with, so that the
// text can be read again into the same tree.
nanobind::object make_document(SchemaHandle schema, Node root, std::optional<SharedText> source,
                               const load::LoadOptions& options, StreamPlace place = {});

// Joins the documents of one stream (a list), so that an edit of any of them shows in every one's source.
void join_stream(nanobind::handle docs);
// Records the file a document was read from on the document, for saving it back.
void remember_file(nanobind::handle doc, nanobind::handle path);

// How the document's values convert to Python: with the limits it was loaded with, aliases expanding to the
// anchors of `anchor_root` (null: none), or, in the second form, of the whole document when it may hold any.
ConvertOptions document_convert_options(const YamlDocument& d, const Node* anchor_root);
ConvertOptions document_convert_options(const YamlDocument& d);

// The document behind `self`; raises TypeError for an instance that was never initialised.
YamlDocument& document_of(nanobind::handle self);

// Access held for the length of one call. Taking it never waits: a conflicting borrow raises RuntimeError at once.
class SharedAccess {
 public:
  explicit SharedAccess(YamlDocument& d);
  ~SharedAccess() { flag_.unshare(); }
  SharedAccess(const SharedAccess&) = delete;
  SharedAccess& operator=(const SharedAccess&) = delete;

 private:
  BorrowFlag& flag_;
};

// Exclusive access for a change of the document: refused too while another thread's transaction is open on it,
// since that transaction's rollback would undo the change.
class ExclusiveAccess {
 public:
  explicit ExclusiveAccess(YamlDocument& d);
  // Exclusive access whoever's transaction is open: for closing one, where the close tells owners apart.
  struct AnyTransaction {};
  ExclusiveAccess(YamlDocument& d, AnyTransaction);
  ~ExclusiveAccess() { flag_.unexclude(); }
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

 private:
  BorrowFlag& flag_;
};

// Access for a read of the whole document that first brings pending edits into `source`: shared while no edit is
// pending, so readers on other threads go on meanwhile; exclusive when there is something to flush. Refused
// (RuntimeError "Already borrowed") while another call holds the document exclusively, and a flush also while
// another thread's transaction is open.
class ReadAccess {
 public:
  explicit ReadAccess(YamlDocument& d);
  ~ReadAccess();
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;

 private:
  BorrowFlag& flag_;
  bool exclusive_ = false;
};

// Whether the root mapping's keys are all plain (editing::plain_keys), found once per state of the tree. The caller
// holds access to the document.
bool root_keys_plain(const YamlDocument& d);

// The calling thread, as the document's transactions name their owners.
std::thread::id calling_thread() noexcept;

// Brings `source` up to date with the edits, with the interpreter lock released; the caller holds ReadAccess or
// exclusive access. The first form returns the serializer's failure, the second raises it as YamlSerializeError
// ("yaml-serialize-error" with the failure as `detail`). Either way a failure leaves the document as it was.
std::optional<SerializeError> flush_released(YamlDocument& d);
void flush_or_raise(YamlDocument& d);

// The path edits (_set_path and its family, __setitem__, __delitem__) of the class `cls`.
void bind_document_paths(nanobind::handle cls);
// Transactions (__enter__, __exit__) and reparse.
void bind_document_transactions(nanobind::handle cls);

// The metadata getters and setters (_get_comment, _set_comment_path and their families) of the class `cls`.
void bind_document_metadata(nanobind::handle cls);

// `node`, a node of the document, as a Python value, the way item access converts it.
nanobind::object node_to_python(const YamlDocument& d, const Node& node);

}  // namespace velmo::py
