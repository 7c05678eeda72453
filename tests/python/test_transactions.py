"""YamlDocument transactions (`with doc:`) and reparse: what a block keeps, what a rollback restores exactly
(tree, source(), revision, and the splicing of later edits), nesting, and re-reading the text."""

import threading

import pytest

import velmo_yaml as vy

TWO = "# settings\na: 1\nm:\n  x: 1\n  y: 2\nl:\n  - p\n  - q\n"
LAYOUTS = {
    "two spaces": TWO,
    "four spaces": "# settings\na: 1\nm:\n    x: 1\n    y: 2\nl:\n    - p\n    - q\n",
    "indentless": "# settings\na: 1\nm:\n  x: 1\n  y: 2\nl:\n- p\n- q\n",
    "crlf": TWO.replace("\n", "\r\n"),
}

# Every kind of edit, as made inside a block that is then rolled back.
EDITS = {
    "set a leaf": lambda d: d._set_path(["m", "x"], 10),
    "set a collection": lambda d: d._set_path(["m"], {"k": [1, 2]}),
    "add a key": lambda d: d._set_path(["m", "z"], 3),
    "create missing": lambda d: d._set_path(["n", "o", "p"], 1, create_missing=True),
    "item assignment": lambda d: d.__setitem__("a", "two words"),
    "delete an entry": lambda d: d._delete_path(["m", "y"]),
    "delete an item": lambda d: d._delete_path(["l", 0]),
    "delete a whole entry": lambda d: d.__delitem__("l"),
    "insert": lambda d: d._insert_path(["l"], 0, "o"),
    "append": lambda d: d._append_path(["l"], "r"),
    "rename": lambda d: d._rename_path(["m", "x"], "w"),
    "move": lambda d: d._move_path(["m", "x"], ["moved"]),
    "set many": lambda d: d._set_many_path([(["a"], 2), (["m", "y"], 3), (["l", 1], "s")]),
    "sort keys": lambda d: d._sort_keys_path([]),
    "replace the root": lambda d: d._set_path([], {"other": 1}),
    "inline comment": lambda d: d._set_comment_path(["a"], "note", standalone=False),
    "comment above": lambda d: d._set_comment_path(["m", "y"], "about y"),
    "remove the comment": lambda d: d._remove_comment_path([]),
    "anchor": lambda d: d._set_anchor_path(["m"], "base"),
    "tag": lambda d: d._set_tag_path(["m", "y"], "!!int"),
    "style": lambda d: d._set_scalar_style_path(["l", 0], "double_quoted"),
    "flow style": lambda d: d._set_flow_style_path(["l"], True),
    "several edits": lambda d: (d._set_path(["a"], 5), d._delete_path(["m", "x"]), d._append_path(["l"], "t")),
}


class Abort(Exception):
    pass


def state(doc):
    return doc.source(), doc._revision(), doc.to_dict()


def rolled_back(doc, edit, flush=False, edit_after_flush=False):
    with pytest.raises(Abort):
        with doc:
            edit(doc)
            if flush:
                doc.source()
            if edit_after_flush:
                doc._set_path(["a"], "after the flush")
            raise Abort


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("edit", EDITS)
def test_rollback_restores_everything_and_later_edits_still_splice(layout, edit):
    text = LAYOUTS[layout]
    doc = vy.parse(text)
    before = state(doc)
    rolled_back(doc, EDITS[edit])
    assert state(doc) == before
    # The ranges are those of the restored text: a later edit rewrites only its own line.
    doc._set_path(["m", "x"], 5)
    assert doc.source() == text.replace("x: 1", "x: 5")
    assert doc._revision() == 1


@pytest.mark.parametrize("edit", ["set a leaf", "add a key", "delete an entry", "append", "sort keys", "move"])
@pytest.mark.parametrize("edit_after_flush", [False, True])
def test_rollback_across_a_flush(edit, edit_after_flush):
    # A flush inside the block (source()) is undone with the rest; after an edit that followed it, the tree's
    # ranges had moved to the flushed text and must come back to the restored one.
    for text in (LAYOUTS["four spaces"], LAYOUTS["crlf"]):
        doc = vy.parse(text)
        doc._set_path(["l", 1], "Q")  # an edit before the block, not yet flushed
        before = state(doc)
        rolled_back(doc, EDITS[edit], flush=True, edit_after_flush=edit_after_flush)
        assert state(doc) == before
        doc._set_path(["m", "y"], 7)
        assert doc.source() == before[0].replace("y: 2", "y: 7")


def test_block_keeps_its_edits():
    doc = vy.parse(TWO)
    with doc as entered:
        assert entered is doc
        doc["a"] = 2
        doc._append_path(["l"], "r")
    assert doc.source() == TWO.replace("a: 1", "a: 2") + "  - r\n"
    assert doc._revision() == 2
    # Nothing is left to roll back: an exception in a later block restores only that block's edits.
    rolled_back(doc, EDITS["set a leaf"])
    assert doc.to_dict()["a"] == 2 and doc._revision() == 2


def test_the_exception_propagates_and_exit_returns_false():
    doc = vy.parse(TWO)
    with pytest.raises(KeyError):
        with doc:
            doc["a"] = 2
            raise KeyError("boom")
    assert doc.__enter__() is doc
    assert doc.__exit__(KeyError, KeyError("x"), None) is False
    assert doc.__exit__(None, None, None) is False  # nothing open: nothing happens
    assert state(doc) == (TWO, 0, vy.safe_load(TWO))


def test_nested_blocks_roll_back_as_a_stack():
    doc = vy.parse(TWO)
    with doc:
        doc["a"] = 2
        try:
            with doc:
                doc._set_path(["m", "x"], 9)
                raise Abort
        except Abort:
            pass
        doc._set_path(["m", "y"], 8)
    assert doc.source() == TWO.replace("a: 1", "a: 2").replace("y: 2", "y: 8")
    assert doc._revision() == 2

    # An inner block that completes still rolls back with the outer one.
    doc = vy.parse(TWO)
    with pytest.raises(Abort):
        with doc:
            with doc:
                doc["a"] = 3
            raise Abort
    assert state(doc) == (TWO, 0, vy.safe_load(TWO))


def test_failed_edit_inside_a_block_leaves_the_block_usable():
    doc = vy.parse(TWO)
    with doc:
        doc["a"] = 2
        with pytest.raises(vy.YamlEditError):
            doc._set_path(["nope", "deeper"], 1)
        with pytest.raises(vy.YamlEditError):
            doc._move_path(["m", "x"], ["l", "key"])  # the second step fails: the first is rolled back
        doc["b"] = 3
    assert doc.source() == TWO.replace("a: 1", "a: 2") + "b: 3\n"
    assert doc._revision() == 2


def test_transaction_methods_docstrings():
    assert vy.YamlDocument.__enter__.__doc__ == (
        "Enter a transaction scope: snapshot AST + splice state. `with doc:` exits cleanly\n"
        "preserving edits; exceptions roll back the snapshot."
    )
    assert not vy.YamlDocument.__exit__.__doc__
    assert vy.YamlDocument.reparse.__doc__ == "Reparse the current source, optionally changing merge behavior and schema."


# ---------------------------------------------------------------------------------------------------------------
# reparse

def test_reparse_after_a_flush_makes_edits_splice_again():
    text = "# top\na: 1\nb:\n    c: 2   # keep\nd: [1, 2]\n"
    doc = vy.parse(text)
    doc._set_path(["a"], 5)
    assert doc.source() == text.replace("a: 1", "a: 5")
    doc.reparse()
    doc._set_path(["b", "c"], 3)
    # The entry's own line is written anew (its comment two spaces after the value); the others keep their bytes.
    assert doc.source() == text.replace("a: 1", "a: 5").replace("c: 2   #", "c: 3  #")
    assert doc._revision() == 2  # reparse is no edit


def test_reparse_with_another_schema_or_merge_rule():
    text = "base: &b {x: 1}\nm:\n  <<: *b\n  n: 010\nflag: yes\n"
    doc = vy.parse(text)
    doc.reparse(schema="failsafe")
    assert doc.to_dict() == {"base": {"x": "1"}, "m": {"x": "1", "n": "010"}, "flag": "yes"}
    assert doc.source() == text
    doc.reparse(resolve_merges=False, schema="core")
    assert doc.to_dict()["m"] == {"<<": {"x": 1}, "n": 10}
    doc.reparse()
    assert doc.to_dict()["m"] == {"x": 1, "n": 10}


def test_reparse_refuses_what_parse_refuses_and_keeps_the_document():
    text = "a: 1\na: 2\n"
    doc = vy.parse(text, allow_duplicate_keys=True)
    with pytest.raises(vy.YamlDuplicateKeyError):
        doc.reparse()
    assert state(doc) == (text, 0, {"a": 2})
    with pytest.raises(type(_schema_error())):
        doc.reparse(schema="no such schema")
    with pytest.raises(TypeError):
        doc.reparse(resolve_merges="yes")
    with pytest.raises(TypeError):
        doc.reparse(schema=1)
    assert state(doc) == (text, 0, {"a": 2})


def _schema_error():
    try:
        vy.parse("a: 1", schema="no such schema")
    except Exception as e:  # noqa: BLE001 - the class parse raises is the one reparse must raise
        return e
    raise AssertionError("parse accepted an unknown schema")


def test_reparse_of_a_document_of_a_stream_reads_that_document():
    docs = vy.parse_all_docs("a: 1\n---\nb: 2\n---\nc: 3\n")
    docs[1]["b"] = 20
    docs[1].reparse()
    assert docs[1].to_dict() == {"b": 20}
    docs[1]["b"] = 21
    assert docs[1].source() == "a: 1\n---\nb: 21\n---\nc: 3\n"


def test_reparse_inside_a_block_rolls_back_the_tree_not_the_schema():
    text = "a: 1\nb: [x]\n"
    doc = vy.parse(text)
    with pytest.raises(Abort):
        with doc:
            doc["a"] = 2
            doc.reparse(schema="failsafe")
            assert doc.to_dict() == {"a": "2", "b": ["x"]}
            doc["c"] = 3
            raise Abort
    assert doc.source() == text and doc._revision() == 0
    assert doc.to_dict() == {"a": "1", "b": ["x"]}  # the old tree, read with the schema reparse chose
    doc._append_path(["b"], "z")
    assert doc.source() == "a: 1\nb: [x, z]\n"


# ---------------------------------------------------------------------------------------------------------------
# Threads

def test_threads_reading_editing_flushing_and_rolling_back_one_document():
    # Every call is served whole or refused at once; whatever the interleaving, the text stays the tree's.
    doc = vy.parse("".join(f"key{i}:\n  value: {i}\n  list: [a, b]\n" for i in range(300)))
    outcomes = []
    lock = threading.Lock()

    def transaction(edit, abort):
        doc.__enter__()  # when refused, nothing is open, and the exit below does nothing
        refused = None
        try:
            edit()
        except RuntimeError as e:
            refused = e
        while True:
            # Refused while another thread's call holds the document; only this thread can close its transaction.
            try:
                doc.__exit__(Abort if abort else None, None, None)
                break
            except RuntimeError:
                pass
        if refused:
            raise refused
        return "rolled back" if abort else "ok"

    def worker(n):
        for i in range(1, 401):  # a fixed amount of work, so the outcome does not depend on the machine's speed
            step = i % 6
            try:
                if step == 0:
                    doc.source()
                elif step == 1:
                    doc._set_path([f"key{n}", "value"], i)
                elif step == 2:
                    result = transaction(lambda: doc._append_path([f"key{n}", "list"], i), abort=False)
                elif step == 3:
                    result = transaction(lambda: doc._set_path([f"key{n}", "value"], -i), abort=True)
                elif step == 4:
                    doc.to_dict()
                    doc._get_comment([f"key{n}", "value"])
                    doc._set_comment_path([f"key{n}", "value"], f"seen {i}", standalone=False)
                else:
                    doc._copy_path([f"key{n}"])
                if step not in (2, 3):
                    result = "ok"
            except RuntimeError as e:
                result = str(e)
            with lock:
                outcomes.append(result)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert set(outcomes) <= {"ok", "rolled back", "Already borrowed", "Already mutably borrowed"}
    assert "ok" in outcomes and "rolled back" in outcomes
    assert vy.safe_load(doc.source()) == doc.to_dict()
    doc._set_path(["key0", "value"], "last")  # refused if a worker had left its transaction open
    assert vy.safe_load(doc.source()) == doc.to_dict()
