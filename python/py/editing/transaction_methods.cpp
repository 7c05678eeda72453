// YamlDocument's transactions (`with doc:`) and reparse.
#include <utility>
#include <vector>

#include "args.hpp"
#include "binding/callable.hpp"
#include "editing/path_edits.hpp"
#include "editing/transaction.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/load_common.hpp"
#include "registries/tag_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

constexpr Params<0> kNoParams{{}, 0};
constexpr Params<3> kExitParams{{"exc_type", "exc_value", "tb"}, 0};
constexpr Params<2> kReparseParams{{"resolve_merges", "schema"}, 0};

// Re-reads use the limits every parse starts with, whatever the document was first loaded with.
constexpr std::uint64_t kReparseMaxDepth = 1000;

constexpr char kEnter[] = "__enter__";
nb::object enter(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ExclusiveAccess access(d);  // refused while another thread's transaction is open
  editing::begin_transaction(d, calling_thread());
  return nb::borrow(self);
}

constexpr char kExit[] = "__exit__";
nb::object exit(nb::handle self, Args args) {
  YamlDocument& d = document_of(self);
  const bool raised = args[0] && !args[0].is_none();
  // Only the thread's own transaction closes: from a thread with none open on the document this does nothing,
  // as an exit without an enter does.
  ExclusiveAccess access(d, ExclusiveAccess::AnyTransaction{});
  {
    // A rollback frees what the block's edits wrote, which may be large.
    nb::gil_scoped_release unlocked;
    editing::end_transaction_of(d, !raised, calling_thread());
  }
  return nb::bool_(false);
}

constexpr char kReparse[] = "reparse";
nb::object reparse(nb::handle self, Args args) {
  YamlDocument& d = document_of(self);
  load::LoadOptions options;
  options.resolve_merges = bool_or(args[0], "resolve_merges", true);
  options.max_depth = kReparseMaxDepth;
  options.allow_duplicate_keys = false;
  const std::string_view schema_name = str_or(args[1], "schema", "core");
  ExclusiveAccess access(d);
  flush_or_raise(d);
  if (!d.source) raise(Error::keyed(ErrorClass::YamlTypeError, "no-source-to-reparse"));
  SchemaHandle schema = schema_from_name(schema_name);
  Node root;
  if (d.stream_has_many) {
    // The source is the whole stream: this document is the one at its own place in it.
    std::vector<Node> roots = load_all_released(*d.source, options);
    if (d.stream_index >= roots.size()) {
      raise(Error::keyed(ErrorClass::YamlParseError, "yaml-parse-error",
                         {{"detail", "the text no longer holds this document"}}));
    }
    root = std::move(roots[d.stream_index]);
  } else {
    root = load_one_released(*d.source, options);
  }
  apply_tag_handlers(root, *d.source);
  editing::reload_root(d, std::move(root), options);
  d.schema = std::move(schema);
  return nb::none();
}

PyMethodDef g_defs[] = {
    method_def<kEnter, kNoParams, enter>(
        "__enter__($self, /)\n--\n\nEnter a transaction scope: snapshot AST + splice state. `with doc:` exits cleanly\n"
        "preserving edits; exceptions roll back the snapshot."),
    method_def<kExit, kExitParams, exit>("__exit__($self, /, exc_type=None, exc_value=None, tb=None)\n--\n\n"),
    method_def<kReparse, kReparseParams, reparse>(
        "reparse($self, /, resolve_merges=True, schema='core')\n--\n\nReparse the current source, optionally changing "
        "merge behavior and schema."),
};

}  // namespace

void bind_document_transactions(nb::handle cls) {
  for (PyMethodDef& def : g_defs) add_method(cls, def);
}

}  // namespace velmo::py
