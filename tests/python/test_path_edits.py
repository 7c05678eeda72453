"""YamlDocument's path edits as Python sees them: signatures, argument conversion, failures and their messages,
revision bookkeeping, _copy_path, item assignment and deletion, and the access guard."""

import inspect
import threading

import pytest

import velmo_yaml as vy

# A document whose re-serialization would show: comments, a blank line, odd spacing, quoting, an alias.
BASE = """\
# settings
a: 1
b:   'two'     # note

m:
    x: 1
l:
- 10
- 20
base: &b
  x: 1
ref: *b
"""


def nested(levels):
    """A value of `levels` mappings, one inside the other."""
    value = 1
    for _ in range(levels):
        value = {"k": value}
    return value


def state(doc):
    return doc.source(), doc._revision(), doc.to_dict()


# ---------------------------------------------------------------------------------------------------------------
# Signatures and docstrings

@pytest.mark.parametrize(
    "method,signature,doc",
    [
        ("_set_path", "(self, /, segments, value, create_missing=False)",
         "Set a value by path (internal, called by `__setitem__`)."),
        ("_delete_path", "(self, /, segments)", "Delete a node by path (internal, called by `__delitem__`)."),
        ("_insert_path", "(self, /, segments, index, value)",
         "Insert a value by path (internal, inserts at a sequence position)."),
        ("_append_path", "(self, /, segments, value)", "Append a value by path (internal, appends to a sequence)."),
        ("_rename_path", "(self, /, segments, new_key)", "Rename a mapping key by path (internal)."),
        ("_move_path", "(self, /, src_segments, dst_segments)",
         "Move a subtree from `src_segments` to `dst_segments` (internal)."),
        ("_copy_path", "(self, /, segments)",
         "Copy the subtree at `segments` as a standalone Python object (internal)."),
        ("_set_many_path", "(self, /, pairs)",
         "Set multiple values at once (internal). Each pair is (segments, value)."),
        ("_sort_keys_path", "(self, /, segments)", "Sort the keys of the mapping at `segments` in place (internal)."),
        ("__setitem__", "(self, key, value, /)", "Set the value for a mapping key, `doc['key'] = value`."),
        ("__delitem__", "(self, key, /)", "Delete a mapping key, `del doc['key']`."),
    ],
)
def test_signature_and_docstring(method, signature, doc):
    function = getattr(vy.YamlDocument, method)
    assert function.__doc__ == doc
    assert str(inspect.signature(function)) == signature


def test_arguments_are_matched_by_name():
    doc = vy.parse("a: 1\nl:\n- 1\n")
    assert doc._copy_path(segments=["a"]) == 1
    doc._set_path(value=2, segments=["b", "c"], create_missing=True)
    doc._append_path(value=3, segments=["l"])
    assert doc.to_dict() == {"a": 1, "l": [1, 3], "b": {"c": 2}}
    with pytest.raises(TypeError, match="unexpected keyword argument 'path'"):
        doc._set_path(path=["a"], value=2)
    with pytest.raises(TypeError, match="missing required argument 'value'"):
        doc._set_path(["a"])


# ---------------------------------------------------------------------------------------------------------------
# Failures of the edit itself: YamlEditError "edit failed: <detail>", and nothing changes

FAILURES = [
    # a segment of the parent path names a missing key or index
    ("_set_path", (["x", "y"], 1), {}, "missing-path:x"),
    ("_set_path", (["l", 5, "k"], 1), {}, "missing-path:5"),
    ("_set_path", (["l", -3, "k"], 1), {}, "missing-path:-3"),
    ("_delete_path", (["m", "nope", "x"],), {}, "missing-path:nope"),
    ("_insert_path", (["nope"], 0, 1), {}, "missing-path:nope"),
    # the parent path runs into a scalar, null or alias, or an index on a mapping, or a key on a sequence
    ("_set_path", (["a", "b", "c"], 1), {}, "cannot-descend-into-scalar:b"),
    ("_set_path", ([0, "x"], 1), {}, "cannot-descend-into-scalar:0"),
    ("_set_path", (["l", "k", "z"], 1), {}, "cannot-descend-into-scalar:k"),
    ("_set_path", (["ref", "x", "y"], 1), {}, "cannot-descend-into-scalar:x"),
    ("_append_path", (["a", "b"], 1), {}, "cannot-descend-into-scalar:b"),
    # a key under a non-mapping, an index under a non-sequence, create_missing meeting an index or a non-mapping
    ("_set_path", (["a", "b"], 1), {}, "create-needs-mapping"),
    ("_set_path", (["m", 0], 1), {}, "create-needs-mapping"),
    ("_set_path", (["l", "k"], 1), {}, "create-needs-mapping"),
    ("_set_path", (["new", 0], 1), {"create_missing": True}, "create-needs-mapping"),
    ("_set_path", (["new", "deeper", 0], 1), {"create_missing": True}, "create-needs-mapping"),
    ("_set_path", (["a", "x"], 1), {"create_missing": True}, "create-needs-mapping"),
    # the parent or target is an alias
    ("_set_path", (["ref", "x"], 2), {}, "cannot-edit-alias"),
    ("_delete_path", (["ref", "x"],), {}, "cannot-edit-alias"),
    ("_rename_path", (["ref", "x"], "y"), {}, "cannot-edit-alias"),
    ("_insert_path", (["ref"], 0, 1), {}, "cannot-edit-alias"),
    ("_append_path", (["ref"], 1), {}, "cannot-edit-alias"),
    # insert or append on a non-sequence
    ("_append_path", (["a"], 1), {}, "not-a-sequence"),
    ("_append_path", (["m"], 1), {}, "not-a-sequence"),
    ("_insert_path", ([], 0, 1), {}, "not-a-sequence"),
    # _set_path index out of range: the index as given, with its sign
    ("_set_path", (["l", 2], 1), {}, "index-out-of-range-edit:2"),
    ("_set_path", (["l", -3], 1), {}, "index-out-of-range-edit:-3"),
    ("_set_path", (["l", 7, "x"], 1), {"create_missing": True}, "index-out-of-range-edit:7"),
    # delete or insert index out of range
    ("_delete_path", (["l", 2],), {}, "index-out-of-range-edit"),
    ("_delete_path", (["l", -3],), {}, "index-out-of-range-edit"),
    ("_insert_path", (["l"], 3, 1), {}, "index-out-of-range-edit"),
    ("_insert_path", (["l"], -3, 1), {}, "index-out-of-range-edit"),
    # delete or rename of a missing key, or a key or index on the wrong kind of parent
    ("_delete_path", (["zz"],), {}, "missing-path"),
    ("_delete_path", (["l", "k"],), {}, "missing-path"),
    ("_delete_path", ([0],), {}, "missing-path"),
    ("_rename_path", (["zz"], "y"), {}, "missing-path"),
    ("__delitem__", ("zz",), {}, "missing-path"),
    # rename
    ("_rename_path", ([], "x"), {}, "cannot-rename-root"),
    ("_rename_path", (["l", 0], "x"), {}, "cannot-rename-complex-key"),
    ("_rename_path", ([0], "x"), {}, "cannot-rename-complex-key"),
    ("_rename_path", (["a"], "b"), {}, "rename-key-exists"),
    # the root cannot be deleted
    ("_delete_path", ([],), {}, "edit-error"),
    # move: the failing step's own text
    ("_move_path", (["zz"], ["y"]), {}, "missing-path:zz"),
    ("_move_path", (["a"], ["b", "c"]), {}, "create-needs-mapping"),
    # _set_many_path: a later pair fails, so the earlier ones are undone
    ("_set_many_path", ([(["a"], 5), (["zz", "q"], 2)],), {}, "missing-path:zz"),
    ("_set_many_path", ([(["a"], 5), (["b"], 6), (["l", 9], 2)],), {}, "index-out-of-range-edit:9"),
    # the serializer fails while rendering: the value converts, but under its key it nests deeper than 1000
    ("_set_path", (["a"], nested(999)), {}, "max depth exceeded (max=1000)"),
]


@pytest.mark.parametrize(
    "method,args,kwargs,detail", FAILURES, ids=[f"{m}-{d}-{i}" for i, (m, _, _, d) in enumerate(FAILURES)]
)
def test_failed_edit_raises_detail_and_changes_nothing(method, args, kwargs, detail):
    doc = vy.parse(BASE)
    before = state(doc)
    with pytest.raises(vy.YamlEditError) as info:
        getattr(doc, method)(*args, **kwargs)
    assert info.value.args == (f"edit failed: {detail}",)
    assert not isinstance(info.value, KeyError)
    assert state(doc) == before
    assert doc.source() == BASE


def test_failed_edit_after_an_edit_keeps_that_edit():
    doc = vy.parse(BASE)
    doc._set_path(["a"], 5)
    edited = state(doc)
    with pytest.raises(vy.YamlEditError):
        doc._set_many_path([(["b"], "changed"), (["zz", "q"], 2)])
    assert state(doc) == edited
    assert doc.to_dict()["a"] == 5 and doc.to_dict()["b"] == "two"
    assert doc._revision() == 1


def test_assignment_on_a_sequence_root_needs_a_mapping():
    doc = vy.parse("- 1\n- 2\n")
    with pytest.raises(vy.YamlEditError) as info:
        doc["a"] = 1
    assert str(info.value) == "edit failed: create-needs-mapping"
    assert doc.to_dict() == [1, 2] and doc._revision() == 0


def test_edit_error_message_follows_the_language():
    doc = vy.parse("a: 1\n")
    vy.set_language("ja-JP")
    with pytest.raises(vy.YamlEditError) as info:
        del doc["zz"]
    assert str(info.value) == "編集に失敗しました：missing-path"


# ---------------------------------------------------------------------------------------------------------------
# Argument conversion: all of it happens before anything changes

# Every method with a path argument, called with `p` as one of its paths.
PATH_CALLS = {
    "_set_path": lambda d, p: d._set_path(p, 1),
    "_delete_path": lambda d, p: d._delete_path(p),
    "_insert_path": lambda d, p: d._insert_path(p, 0, 1),
    "_append_path": lambda d, p: d._append_path(p, 1),
    "_rename_path": lambda d, p: d._rename_path(p, "k"),
    "_move_path src": lambda d, p: d._move_path(p, ["a"]),
    "_move_path dst": lambda d, p: d._move_path(["a"], p),
    "_copy_path": lambda d, p: d._copy_path(p),
    "_sort_keys_path": lambda d, p: d._sort_keys_path(p),
    "_set_many_path": lambda d, p: d._set_many_path([(["a"], 1), (p, 1)]),
}


@pytest.mark.parametrize("bad", ["a", "", 5, None, {"a": 1}, 1.5])
@pytest.mark.parametrize("call", PATH_CALLS)
def test_path_that_is_not_a_sequence_is_a_type_error(call, bad):
    doc = vy.parse(BASE)
    with pytest.raises(TypeError) as info:
        PATH_CALLS[call](doc, bad)
    assert type(info.value) is TypeError
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


@pytest.mark.parametrize("segment", [1.5, None, b"a", ("a",), ["a"], object()])
@pytest.mark.parametrize("call", PATH_CALLS)
def test_segment_that_is_neither_str_nor_int(call, segment):
    doc = vy.parse(BASE)
    with pytest.raises(vy.YamlEditError) as info:
        PATH_CALLS[call](doc, ["m", segment])
    assert info.value.args == ("ValueError: segment must be str or int",)
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


@pytest.mark.parametrize(
    "path,value", [(("m", "x"), 1), (["m", "x"], 1), (("l", 1), 20), (["l", True], 20), (range(0), None)]
)
def test_any_sequence_of_str_and_int_is_a_path(path, value):
    # A tuple or any other sequence serves as well as a list; a bool is an int.
    doc = vy.parse(BASE)
    assert doc._copy_path(path) == (vy.safe_load(BASE) if value is None else value)


def test_segment_index_beyond_64_bits_overflows():
    doc = vy.parse(BASE)
    for path in (["l", 2**63], ["l", -(2**63) - 1]):
        with pytest.raises(OverflowError):
            doc._set_path(path, 1)
        with pytest.raises(OverflowError):
            doc._copy_path(path)
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


def test_segment_index_at_the_64_bit_limits_is_taken():
    doc = vy.parse(BASE)
    with pytest.raises(vy.YamlEditError) as info:
        doc._set_path(["l", 2**63 - 1], 1)
    assert str(info.value) == f"edit failed: index-out-of-range-edit:{2**63 - 1}"
    with pytest.raises(vy.YamlEditError) as info:
        doc._set_path(["l", -(2**63)], 1)
    assert str(info.value) == f"edit failed: index-out-of-range-edit:{-(2**63)}"


@pytest.mark.parametrize(
    "method,args,kwargs,error",
    [
        # values the conversion to a tree rejects
        ("_set_path", (["a"], object()), {}, vy.YamlTypeError),
        ("_insert_path", (["l"], 0, {1, 2}), {}, vy.YamlTypeError),
        ("_append_path", (["l"], [1, object()]), {}, vy.YamlTypeError),
        ("__setitem__", ("a", object()), {}, vy.YamlTypeError),
        ("_set_many_path", ([(["a"], 1), (["b"], object())],), {}, vy.YamlTypeError),
        # index
        ("_insert_path", (["l"], "0", 1), {}, TypeError),
        ("_insert_path", (["l"], 0.0, 1), {}, TypeError),
        ("_insert_path", (["l"], None, 1), {}, TypeError),
        ("_insert_path", (["l"], 2**64, 1), {}, OverflowError),
        # new_key
        ("_rename_path", (["a"], 5), {}, TypeError),
        ("_rename_path", (["a"], b"k"), {}, TypeError),
        # create_missing
        ("_set_path", (["a"], 1), {"create_missing": 1}, TypeError),
        ("_set_path", (["a"], 1), {"create_missing": None}, TypeError),
        # pairs: a list of two-item sequences
        ("_set_many_path", ((["a"], 1),), {}, TypeError),
        ("_set_many_path", ({"a": 1},), {}, TypeError),
        ("_set_many_path", ([["a"]],), {}, TypeError),
        ("_set_many_path", ([(["a"], 1, 2)],), {}, TypeError),
        ("_set_many_path", ([(["a"], 1), 5],), {}, TypeError),
        ("_set_many_path", ([(["a"], 1), "ab"],), {}, TypeError),
        # item assignment and deletion take str keys only
        ("__setitem__", (1, 2), {}, TypeError),
        ("__setitem__", (b"a", 2), {}, TypeError),
        ("__delitem__", (0,), {}, TypeError),
    ],
)
def test_argument_conversion_failures_change_nothing(method, args, kwargs, error):
    doc = vy.parse(BASE)
    with pytest.raises(error) as info:
        getattr(doc, method)(*args, **kwargs)
    if error is TypeError:
        # The binding layer's own error, not the module's YamlTypeError.
        assert type(info.value) is TypeError
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


def test_item_syntax_checks_key_type():
    doc = vy.parse(BASE)
    with pytest.raises(TypeError):
        doc[1] = 2
    with pytest.raises(TypeError):
        del doc[("a",)]
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


def test_set_many_converts_every_pair_before_the_first_change():
    doc = vy.parse(BASE)
    # The first pair is sound; the third pair's value cannot be converted, so the first must not be applied.
    with pytest.raises(vy.YamlTypeError):
        doc._set_many_path([(["a"], 5), (("b",), "x"), (["m", "x"], object())])
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


# ---------------------------------------------------------------------------------------------------------------
# Successful edits: data, revision, flushes

SUCCESSES = [
    ("_set_path", (["a"], 5), {}, lambda d: d.update(a=5)),
    ("_set_path", (["m", "y"], [1, 2]), {}, lambda d: d["m"].update(y=[1, 2])),
    ("_set_path", (["l", -1], {"k": None}), {}, lambda d: d["l"].__setitem__(1, {"k": None})),
    ("_set_path", (["n1", "n2", "n3"], "deep"), {"create_missing": True},
     lambda d: d.update(n1={"n2": {"n3": "deep"}})),
    ("_set_path", (["m", "p", "q"], 1), {"create_missing": True}, lambda d: d["m"].update(p={"q": 1})),
    ("_delete_path", (["b"],), {}, lambda d: d.pop("b")),
    ("_delete_path", (["l", 0],), {}, lambda d: d["l"].pop(0)),
    ("_delete_path", (["l", -1],), {}, lambda d: d["l"].pop()),
    ("_insert_path", (["l"], 0, "first"), {}, lambda d: d["l"].insert(0, "first")),
    ("_insert_path", (["l"], -1, "x"), {}, lambda d: d["l"].insert(1, "x")),
    ("_insert_path", (["l"], 2, "end"), {}, lambda d: d["l"].append("end")),
    ("_append_path", (["l"], {"k": [1]}), {}, lambda d: d["l"].append({"k": [1]})),
    ("_rename_path", (["a"], "z"), {}, lambda d: d.update({"z": d.pop("a")})),
    ("_rename_path", (["a"], "a"), {}, lambda d: None),
    ("_move_path", (["a"], ["moved"]), {}, lambda d: d.update(moved=d.pop("a"))),
    ("_move_path", (["m", "x"], ["l", 0]), {}, lambda d: (d["l"].__setitem__(0, 1), d.update(m={}))),
    ("_set_many_path", ([(["a"], 7), (("b",), None), (["l", 0], "zero")],), {},
     lambda d: (d.update(a=7, b=None), d["l"].__setitem__(0, "zero"))),
    ("_set_many_path", ([],), {}, lambda d: None),
    ("_sort_keys_path", ([],), {}, lambda d: None),
    ("_sort_keys_path", (["a"],), {}, lambda d: None),
    ("__setitem__", ("a", "five"), {}, lambda d: d.update(a="five")),
    ("__setitem__", ("new", 1), {}, lambda d: d.update(new=1)),
    ("__delitem__", ("m",), {}, lambda d: d.pop("m")),
]


@pytest.mark.parametrize(
    "method,args,kwargs,change", SUCCESSES, ids=[f"{m}-{i}" for i, (m, _, _, _) in enumerate(SUCCESSES)]
)
def test_successful_edit_changes_data_and_counts_one_revision(method, args, kwargs, change):
    doc = vy.parse(BASE)
    expected = vy.safe_load(BASE)
    change(expected)
    assert getattr(doc, method)(*args, **kwargs) is None
    assert doc._revision() == 1
    assert doc.to_dict() == expected
    # The flushed text reads back as the edited data, and flushing again changes nothing.
    text = doc.source()
    assert vy.safe_load(text) == expected
    assert doc.source() == text
    assert doc.flush_source() is None and doc.source() == text
    assert doc._revision() == 1


def test_sort_keys_orders_by_key_text():
    doc = vy.parse("b: 1\na: 2\nB: 3\nab: 4\n")
    doc._sort_keys_path([])
    assert list(doc.to_dict()) == ["B", "a", "ab", "b"]
    assert list(vy.safe_load(doc.source())) == ["B", "a", "ab", "b"]


def test_revision_counts_successful_edits_only():
    doc = vy.parse(BASE)
    doc["a"] = 2
    doc._append_path(["l"], 30)
    with pytest.raises(vy.YamlEditError):
        doc._append_path(["a"], 1)
    doc._set_many_path([(["a"], 3), (["b"], 4), (["m", "x"], 5)])
    doc._copy_path(["l"])
    doc.source()
    doc.to_yaml()
    assert doc._revision() == 3
    assert doc.to_dict()["l"] == [10, 20, 30]


def test_outputs_flush_pending_edits():
    # Every output brings the edit into source(); the outputs themselves write the tree anew.
    for output in ("to_yaml", "to_yaml_with_options", "__str__", "__repr__", "flush_source", "source"):
        doc = vy.parse("a: 1\n\nb: 2\n")
        doc["a"] = 5
        getattr(doc, output)()
        assert doc._revision() == 1
        assert vy.safe_load(doc.source()) == {"a": 5, "b": 2}
    # The kept text keeps its blank line; the outputs are the tree written anew.
    assert doc.source() == "a: 5\n\nb: 2\n"
    assert str(doc) == doc.to_yaml() == "a: 5\nb: 2\n"
    assert repr(doc) == "YamlDocument(a: 5\nb: 2\n)"


def test_flush_failure_raises_serialize_error_and_keeps_the_edit():
    # Lines that end in lone carriage returns are not spliced, so the flush writes the whole tree, which nests
    # deeper than the serializer goes.
    text = "base: {x: 1}\rm:\r  x: 1\r  y: 2\rdeep: " + "[" * 1100 + "]" * 1100 + "\r"
    doc = vy.parse(text, max_depth=2000)
    doc._delete_path(["m", "x"])
    for output in (doc.source, doc.flush_source, doc.to_yaml, doc.to_yaml_with_options):
        with pytest.raises(vy.YamlSerializeError) as info:
            output()
        assert info.value.args == ("max depth exceeded (max=1000)",)
    assert str(doc) == "YamlDocument(error)"
    assert repr(doc) == "YamlDocument()"
    assert doc._revision() == 1
    assert doc.to_dict()["m"] == {"y": 2}
    # The edit is still pending; once the tree can be written, the flush writes it.
    del doc["deep"]
    assert vy.safe_load(doc.source()) == {"base": {"x": 1}, "m": {"y": 2}}
    assert doc._revision() == 2


def test_unedited_document_keeps_its_source():
    text = "a:    1   # note\n\nb: 'x'\n"
    doc = vy.parse(text)
    assert doc.flush_source() is None
    assert doc.source() == text
    assert str(doc) == doc.to_yaml()
    assert doc.source() == text and doc._revision() == 0


def test_assignment_on_an_empty_document_makes_a_mapping():
    doc = vy.parse("")
    doc["a"] = 1
    assert doc.root_type() == "mapping"
    assert doc.to_dict() == {"a": 1}
    assert vy.safe_load(doc.source()) == {"a": 1}


def test_delete_of_a_missing_key_is_an_edit_error_not_a_key_error():
    doc = vy.parse("a: 1\n")
    with pytest.raises(vy.YamlEditError) as info:
        del doc["missing"]
    assert str(info.value) == "edit failed: missing-path"
    assert not isinstance(info.value, KeyError)


def test_item_assignment_finds_keys_as_paths_do():
    # Unlike item access, assignment matches a quoted key by its text, and replaces its value in place.
    doc = vy.parse('"b": 1\nc: 2\n')
    doc["b"] = 5
    assert doc.to_dict() == {"b": 5, "c": 2}
    del doc["b"]
    assert doc.to_dict() == {"c": 2}


DEEP = "deep: " + "[" * 1100 + "]" * 1100 + "\n"


MERGE = "base: &b {x: 1}\nm:\n  <<: *b\n  y: 2\n"


@pytest.mark.parametrize(
    "load,text",
    [
        pytest.param(lambda t: vy.parse(t, allow_duplicate_keys=True), "a:  1\na:  2\n", id="duplicates"),
        pytest.param(lambda t: vy.YAML(allow_duplicate_keys=True).parse(t), "a:  1\na:  2\n", id="YAML-duplicates"),
        pytest.param(lambda t: vy.parse(t), MERGE, id="merges"),
        pytest.param(lambda t: vy.parse(t, resolve_merges=False), MERGE, id="no-merges"),
        pytest.param(lambda t: vy.parse(t, max_depth=2000), DEEP, id="depth"),
        pytest.param(lambda t: vy.YAML(max_depth=2000).parse(t), DEEP, id="YAML-depth"),
        pytest.param(lambda t: vy.parse_all_docs("a: 1\n---\n" + t + "---\nz: 3\n")[1], "b: 2\n", id="stream"),
        pytest.param(lambda t: vy.YAML().parse_all_docs("a: 1\n---\n" + t + "---\nz: 3\n")[1], "b: 2\n",
                     id="YAML-stream"),
    ],
)
def test_edits_after_a_flush_read_the_text_as_it_was_loaded(load, text):
    # An edit after a flush finds its lines by reading the flushed text again, with the options of the load and
    # as the same document of the stream; read any other way, the tree would not match and the lines be lost.
    doc = load(text + "# keep\nz:   1\n")
    doc._set_path(["z"], 10)
    first = doc.source()
    doc._set_path(["z"], 20)
    assert doc.source() == first.replace("z: 10\n", "z: 20\n")
    assert "# keep\nz: 20\n" in doc.source()


# ---------------------------------------------------------------------------------------------------------------
# _copy_path

def test_copy_path_returns_a_detached_value():
    doc = vy.parse(BASE)
    copied = doc._copy_path(["m"])
    assert copied == {"x": 1}
    copied["x"] = 99
    assert doc._copy_path(["m", "x"]) == 1
    assert doc._copy_path([]) == vy.safe_load(BASE)
    assert doc._copy_path(["l", -1]) == 20
    assert doc._copy_path(("b",)) == "two"
    assert doc._revision() == 0 and doc.source() == BASE


def test_copy_path_matches_keys_by_text_and_expands_aliases():
    doc = vy.parse('a: 1\n"b": 2\n# about c\nc: 3\nbase: &x {k: v}\nref: *x\n')
    assert doc._copy_path(["b"]) == 2
    assert doc._copy_path(["c"]) == 3
    assert doc._copy_path(["ref"]) == {"k": "v"}


@pytest.mark.parametrize(
    "path,message",
    [
        (["zz"], "missing-path:zz"),
        (["l", 2], "missing-path:2"),
        (["l", -3], "missing-path:-3"),
        (["a", "x"], "cannot-descend-into-scalar:x"),
        (["m", 0], "cannot-descend-into-scalar:0"),
        (["l", "k"], "cannot-descend-into-scalar:k"),
        (["ref", "x"], "cannot-descend-into-scalar:x"),
    ],
)
def test_copy_path_failure_is_the_bare_text(path, message):
    doc = vy.parse(BASE)
    with pytest.raises(vy.YamlEditError) as info:
        doc._copy_path(path)
    assert info.value.args == (message,)
    assert state(doc) == (BASE, 0, vy.safe_load(BASE))


# ---------------------------------------------------------------------------------------------------------------
# The access guard: a call that meets the document borrowed fails at once

def test_calls_during_an_exclusive_borrow_are_refused():
    # dump_stream holds the document it writes while it hands a large text to write(); calls made from there
    # meet the document borrowed.
    text = "".join(f"key{i}: value {i}\n" for i in range(8000))
    doc = vy.parse(text)
    outcomes = {}

    class Sink:
        def write(self, chunk):
            if outcomes:
                return
            for name, call in [
                ("setitem", lambda: doc.__setitem__("key0", 1)),
                ("delitem", lambda: doc.__delitem__("key0")),
                ("set_path", lambda: doc._set_path(["key0"], 1)),
                ("set_many", lambda: doc._set_many_path([(["key0"], 1)])),
                ("sort", lambda: doc._sort_keys_path([])),
                ("source", doc.source),
                ("flush_source", doc.flush_source),
                ("to_yaml", doc.to_yaml),
                ("copy", lambda: doc._copy_path(["key0"])),
                ("getitem", lambda: doc["key0"]),
                # Arguments are converted before the document is taken.
                ("bad segments", lambda: doc._set_path("key0", 1)),
                ("bad value", lambda: doc._set_path(["key0"], object())),
            ]:
                try:
                    call()
                    outcomes[name] = None
                except Exception as e:  # noqa: BLE001 - the outcome is what is checked
                    outcomes[name] = (type(e), str(e))

    vy.YAML().dump_stream(Sink(), [doc])
    borrowed = (RuntimeError, "Already borrowed")
    mutably = (RuntimeError, "Already mutably borrowed")
    assert outcomes == {
        "setitem": borrowed,
        "delitem": borrowed,
        "set_path": borrowed,
        "set_many": borrowed,
        "sort": borrowed,
        "source": borrowed,
        "flush_source": borrowed,
        "to_yaml": borrowed,
        "copy": mutably,
        "getitem": mutably,
        "bad segments": (TypeError, "argument 'segments' must be a sequence of str and int, not str"),
        "bad value": (vy.YamlTypeError, "Unsupported Python type for YAML conversion"),
    }
    # The borrow ends with the call.
    assert state(doc) == (text, 0, vy.safe_load(text))
    assert doc._copy_path(["key1"]) == "value 1"


def test_document_is_editable_after_a_refused_call():
    text = "".join(f"key{i}: value {i}\n" for i in range(8000))
    doc = vy.parse(text)

    class Sink:
        def write(self, chunk):
            with pytest.raises(RuntimeError):
                doc["key0"] = 1

    vy.YAML().dump_stream(Sink(), [doc])
    doc["key0"] = 2
    assert doc._revision() == 1
    assert doc.source() == text.replace("key0: value 0\n", "key0: 2\n", 1)


def test_threads_sharing_a_document_are_refused_or_served_whole():
    # Edits and flushes run with the interpreter lock released; a call from another thread meanwhile is refused at
    # once, and every call that was served counts: one revision per successful edit, a source that reads back.
    doc = vy.parse("".join(f"key{i}: value {i}\n" for i in range(2000)))
    refused, edits = [], []
    lock = threading.Lock()

    def worker(n):
        for i in range(150):
            try:
                if i % 3 == 0:
                    doc.source()
                elif i % 3 == 1:
                    doc._set_path([f"key{n}"], i)
                    with lock:
                        edits.append((n, i))
                else:
                    doc._copy_path([f"key{n}"])
            except RuntimeError as e:
                with lock:
                    refused.append(str(e))

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert set(refused) <= {"Already borrowed", "Already mutably borrowed"}
    assert doc._revision() == len(edits)
    data = vy.safe_load(doc.source())
    assert data == doc.to_dict()
    for n in range(4):
        last = max((i for m, i in edits if m == n), default=None)
        assert data[f"key{n}"] == (f"value {n}" if last is None else last)


# ---------------------------------------------------------------------------------------------------------------
# A few exact texts: each edit rewrites only its own lines

@pytest.mark.parametrize(
    "text,edit,expected",
    [
        ("a: 1\nb: 2\n", lambda d: d.__setitem__("new", 1), "a: 1\nb: 2\nnew: 1\n"),
        ("a: 1\n# about b\nb: 2\n", lambda d: d._set_path(["a"], 5), "a: 5\n# about b\nb: 2\n"),
        ("x: 1\n", lambda d: d._set_path(["a", "b", "c"], 1, create_missing=True), "x: 1\na:\n  b:\n    c: 1\n"),
        ('x: "old"\ny: 1\n', lambda d: d._set_path(["x"], "new"), 'x: "new"\ny: 1\n'),
        ('x: "old"\ny: 1\n', lambda d: d._set_path(["x"], "new value"), 'x: "new value"\ny: 1\n'),
        ("- a\n# about b\n- b\n- c\n", lambda d: d._delete_path([1]), "- a\n- c\n"),
        ("l:\n  - a\n  - b\n", lambda d: d._insert_path(["l"], -1, "x"), "l:\n  - a\n  - x\n  - b\n"),
        ("l:\n  - a\n  - b\n", lambda d: d._insert_path(["l"], 2, "c"), "l:\n  - a\n  - b\n  - c\n"),
        ("a: 1  # note\nb: 2\n", lambda d: d._rename_path(["b"], "c"), "a: 1  # note\nc: 2\n"),
        ("a: 1\nc: 2\n", lambda d: d._move_path(["a"], ["b"]), "c: 2\nb: 1\n"),
    ],
)
def test_spliced_source(text, edit, expected):
    doc = vy.parse(text)
    edit(doc)
    assert doc.source() == expected


@pytest.mark.parametrize("load", [vy.parse_all_docs, vy.YAML().parse_all_docs])
def test_edit_of_one_document_of_a_stream_changes_its_own_lines(load):
    text = "a: 1\n---\nb: 2\n---\nc: 3\n"
    docs = load(text)
    docs[1]["b"] = 20
    assert docs[1].source() == "a: 1\n---\nb: 20\n---\nc: 3\n"
    # The documents of one stream share its text.
    assert docs[0].source() == docs[2].source() == docs[1].source()
