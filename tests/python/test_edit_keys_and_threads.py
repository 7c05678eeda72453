"""Item access by key matches keys as loading gives them, and a transaction belongs to the thread that opened it."""

import threading

import pytest
import yaml

import velmo_yaml as vy

WAIT = 30  # seconds an event may take before a test gives up instead of hanging; never an ordering device


def state(doc):
    return doc.source(), doc._revision(), doc.to_dict()


# ---------------------------------------------------------------------------------------------------------------
# Keys: __getitem__, __contains__, get, __iter__ and len agree with to_dict()

MANY_QUOTED = "".join(f'"k{i}": {i}\n' for i in range(20))  # large enough for the mapping's hash index

LOOKUPS = [
    # text, load options, key, value
    ('"a": 1\nb: 2\n', {}, "a", 1),
    ("'a': 1\nb: 2\n", {}, "a", 1),
    ("# about a\na: 1\n", {}, "a", 1),
    ("&k a: 1\nb: *k\n", {}, "a", 1),
    ("!!str a: 1\n", {}, "a", 1),
    ("? a\n: 1\n", {}, "a", 1),
    ('"a\\x41": 1\n', {}, "aA", 1),
    ("? a\n  b\n: 1\n", {}, "a b", 1),
    ("? |\n  a\n: 1\n", {}, "a\n", 1),
    ("1: one\n", {}, "1", "one"),
    ("0x1: one\n1.0: two\n", {}, "0x1", "one"),
    ("0x1: one\n1.0: two\n", {}, "1.0", "two"),
    ("true: 1\n", {}, "true", 1),
    ("null: x\n", {}, "null", "x"),
    ("~: x\n", {}, "~", "x"),
    (": x\n", {}, "", "x"),
    ("x: &k a\n*k : 2\n", {}, "a", 2),
    ("b: &b {p: 1}\n<<: *b\nq: 2\n", {}, "p", 1),
    (MANY_QUOTED, {}, "k17", 17),
    (MANY_QUOTED.replace('"k17"', "# about k17\n!!str 'k17'"), {}, "k17", 17),
    # Entries loading as one key: the one loading keeps.
    ("? \n: 1\n'': 2\n", {}, "", 2),
    ("~: 1\n'~': 2\n", {}, "~", 2),
    ("a: 1\n'a': 2\n", {"allow_duplicate_keys": True}, "a", 2),
    ("&k a: 1\n*k : 2\n", {"allow_duplicate_keys": True}, "a", 2),
]


@pytest.mark.parametrize("text,options,key,value", LOOKUPS)
def test_item_access_finds_a_key_as_it_loads(text, options, key, value):
    doc = vy.parse(text, **options)
    data = doc.to_dict()
    assert data[key] == value
    assert doc[key] == value
    assert key in doc
    assert doc.get(key) == value
    assert doc.get(key, "default") == value
    assert list(doc) == list(data)
    assert len(doc) == len(data)
    assert {k: doc[k] for k in doc} == data
    # A text that loads as no key is still missing.
    with pytest.raises(KeyError) as info:
        doc["zz"]
    assert info.value.args == ("Key 'zz' not found",)
    assert "zz" not in doc
    assert doc.get("zz", "default") == "default"


def test_a_collection_key_is_found_by_the_text_it_loads_as():
    doc = vy.parse("? [a, b]\n: 1\nc: 2\n")
    data = doc.to_dict()
    assert list(doc) == list(data) and len(doc) == 2
    key = list(data)[0]
    assert doc[key] == 1 and key in doc and doc.get(key) == 1


ITEM_EDITS = [
    # text, key, value (None: delete), expected source
    ('"a": 1\nb: 2\n', "a", 5, '"a": 5\nb: 2\n'),
    ('"a": 1\nb: 2\n', "a", None, "b: 2\n"),
    ("'a': 1\nb: 2\n", "a", "x", "'a': x\nb: 2\n"),
    ("# about a\na: 1\nb: 2\n", "a", 5, "# about a\na: 5\nb: 2\n"),
    ("&k a: 1\nb: 2\n", "a", 5, "&k a: 5\nb: 2\n"),
    ("&k a: 1\nb: 2\n", "a", None, "b: 2\n"),
    ("!!str a: 1\nb: 2\n", "a", 5, "!!str a: 5\nb: 2\n"),
    ("1: one\nb: 2\n", "1", "uno", "1: uno\nb: 2\n"),
    ("1: one\nb: 2\n", "1", None, "b: 2\n"),
    ("true: 1\nb: 2\n", "true", None, "b: 2\n"),
    (MANY_QUOTED, "k17", 5, MANY_QUOTED.replace('"k17": 17', '"k17": 5')),
    (MANY_QUOTED, "k17", None, MANY_QUOTED.replace('"k17": 17\n', "")),
]


@pytest.mark.parametrize("text,key,value,expected", ITEM_EDITS)
def test_item_assignment_and_deletion_reach_the_key_as_it_loads(text, key, value, expected):
    doc = vy.parse(text)
    before = doc.to_dict()
    if value is None:
        del doc[key]
        del before[key]
    else:
        doc[key] = value
        before[key] = value
    assert doc.source() == expected
    assert doc.to_dict() == before
    assert vy.safe_load(doc.source()) == before
    # PyYAML resolves keys (1, true), so only its values are compared.
    assert list(yaml.safe_load(doc.source()).values()) == list(before.values())
    assert list(doc) == list(before) and len(doc) == len(before)
    assert doc._revision() == 1
    if value is not None:
        assert doc[key] == value


REFUSED_ITEM_EDITS = [
    # text, load options, key, detail: the entry the key loads as is one the path edits cannot reach alone
    ("x: &k a\n*k : 2\n", {}, "a", "cannot-edit-alias-key:a"),
    ("? \n: 1\n'': 2\n", {}, "", "duplicate-key:"),
    ("~: 1\n'~': 2\n", {}, "~", "duplicate-key:~"),
    ("a: 1\n'a': 2\n", {"allow_duplicate_keys": True}, "a", "duplicate-key:a"),
]


@pytest.mark.parametrize("delete", [False, True], ids=["set", "delete"])
@pytest.mark.parametrize("text,options,key,detail", REFUSED_ITEM_EDITS)
def test_item_edits_that_would_miss_the_loaded_key_are_refused(text, options, key, detail, delete):
    doc = vy.parse(text, **options)
    with pytest.raises(vy.YamlEditError) as info:
        if delete:
            del doc[key]
        else:
            doc[key] = 9
    assert info.value.args == (f"edit failed: {detail}",)
    assert state(doc) == (text, 0, vy.parse(text, **options).to_dict())


def test_item_edits_of_a_collection_key_are_refused():
    text = "? [a]\n: 1\n"
    doc = vy.parse(text)
    (key,) = list(doc)
    for edit in (lambda: doc.__setitem__(key, 2), lambda: doc.__delitem__(key)):
        with pytest.raises(vy.YamlEditError) as info:
            edit()
        assert str(info.value).startswith("edit failed: cannot-edit-complex-key:Sequence")
    assert state(doc) == (text, 0, {key: 1})


def test_a_key_written_by_an_edit_is_found_as_it_loads():
    # A new key that reads as another type is written quoted; it is found by its text all the same.
    doc = vy.parse("a: 1\n")
    doc["1"] = "one"
    doc["null"] = None
    assert doc.source() == 'a: 1\n"1": one\n"null": null\n'
    assert (doc["1"], doc["null"]) == ("one", None)
    assert list(doc) == ["a", "1", "null"] == list(vy.safe_load(doc.source()))


# ---------------------------------------------------------------------------------------------------------------
# Threads: a transaction belongs to the thread that opened it

class Abort(Exception):
    pass


def beside_a_transaction(doc, call, owner_aborts, before_call=None):
    """Thread A opens `with doc:`, sets a to 2 (and runs `before_call`), then waits while thread B runs `call`;
    then A closes its block, normally or by raising. Returns B's outcome: ("ok", result) or (type, message)."""
    inside, called = threading.Event(), threading.Event()
    outcome, failures = [], []

    def owner():
        try:
            with doc:
                doc["a"] = 2
                if before_call:
                    before_call(doc)
                inside.set()
                assert called.wait(WAIT)
                if owner_aborts:
                    raise Abort
        except Abort:
            pass
        except BaseException as exc:  # noqa: BLE001 - collected: a thread's exception would be lost
            failures.append(exc)
        finally:
            inside.set()

    def other():
        try:
            assert inside.wait(WAIT)
            try:
                outcome.append(("ok", call(doc)))
            except Exception as exc:  # noqa: BLE001 - the outcome is what is checked
                outcome.append((type(exc), str(exc)))
        finally:
            called.set()

    threads = [threading.Thread(target=owner), threading.Thread(target=other)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    return outcome[0]


def entered_and_raised(doc):
    with doc:
        doc["a"] = 3
        raise Abort


BORROWED = (RuntimeError, "Already borrowed")

CHANGES_FROM_ANOTHER_THREAD = {
    "a transaction that raises": entered_and_raised,
    "a transaction that keeps": lambda d: d.__enter__(),
    "item assignment": lambda d: d.__setitem__("a", 3),
    "item deletion": lambda d: d.__delitem__("b"),
    "set path": lambda d: d._set_path(["b"], 3),
    "append": lambda d: d._append_path(["l"], "y"),
    "set many": lambda d: d._set_many_path([(["b"], 3)]),
    "sort keys": lambda d: d._sort_keys_path([]),
    "comment": lambda d: d._set_comment_path(["b"], "note"),
    "tag": lambda d: d._set_tag_path(["l"], "!!seq"),
    "reparse": lambda d: d.reparse(),
    "source (flushes)": lambda d: d.source(),
    "flush_source": lambda d: d.flush_source(),
    "to_yaml (flushes)": lambda d: d.to_yaml(),
}

TEXT = "a: 1\nb: 1\nl: [x]\n"


@pytest.mark.parametrize("owner_aborts", [False, True], ids=["owner keeps", "owner rolls back"])
@pytest.mark.parametrize("call", CHANGES_FROM_ANOTHER_THREAD.values(), ids=CHANGES_FROM_ANOTHER_THREAD.keys())
def test_another_thread_cannot_change_the_document_inside_a_transaction(call, owner_aborts):
    doc = vy.parse(TEXT)
    assert beside_a_transaction(doc, call, owner_aborts) == BORROWED
    if owner_aborts:
        assert state(doc) == (TEXT, 0, {"a": 1, "b": 1, "l": ["x"]})
    else:
        assert state(doc) == (TEXT.replace("a: 1", "a: 2"), 1, {"a": 2, "b": 1, "l": ["x"]})
    # The refusal ends with the transaction: the other thread's change goes through now.
    doc._set_path(["b"], 3)
    assert doc.to_dict()["b"] == 3


@pytest.mark.parametrize("owner_aborts", [False, True], ids=["owner keeps", "owner rolls back"])
@pytest.mark.parametrize("exc_type", [None, Abort], ids=["clean exit", "exit with an exception"])
def test_an_exit_from_another_thread_closes_nothing(exc_type, owner_aborts):
    doc = vy.parse(TEXT)
    assert beside_a_transaction(doc, lambda d: d.__exit__(exc_type, None, None), owner_aborts) == ("ok", False)
    # The owner's block closed as it ended, not as the other thread's exit said.
    if owner_aborts:
        assert state(doc) == (TEXT, 0, {"a": 1, "b": 1, "l": ["x"]})
    else:
        assert state(doc) == (TEXT.replace("a: 1", "a: 2"), 1, {"a": 2, "b": 1, "l": ["x"]})


READS_FROM_ANOTHER_THREAD = {
    "item access": (lambda d: d["a"], 2),
    "get": (lambda d: d.get("a"), 2),
    "contains": (lambda d: "a" in d, True),
    "len": (lambda d: len(d), 3),
    "to_dict": (lambda d: d.to_dict(), {"a": 2, "b": 1, "l": ["x"]}),
    "copy path": (lambda d: d._copy_path(["l"]), ["x"]),
    "comment": (lambda d: d._get_comment(["a"]), None),
    "revision": (lambda d: d._revision(), 1),
}


@pytest.mark.parametrize("call,expected", READS_FROM_ANOTHER_THREAD.values(), ids=READS_FROM_ANOTHER_THREAD.keys())
def test_another_thread_reads_inside_a_transaction(call, expected):
    # Reads see the block's edits so far; the rollback then takes them back.
    doc = vy.parse(TEXT)
    assert beside_a_transaction(doc, call, owner_aborts=True) == ("ok", expected)
    assert state(doc) == (TEXT, 0, {"a": 1, "b": 1, "l": ["x"]})


def test_another_thread_reads_the_source_the_owner_flushed():
    # With nothing left to flush, source() changes nothing and is served.
    doc = vy.parse(TEXT)
    outcome = beside_a_transaction(doc, lambda d: d.source(), owner_aborts=True, before_call=lambda d: d.source())
    assert outcome == ("ok", TEXT.replace("a: 1", "a: 2"))
    assert state(doc) == (TEXT, 0, {"a": 1, "b": 1, "l": ["x"]})


def test_the_owner_nests_and_edits_while_another_thread_is_refused():
    doc = vy.parse(TEXT)
    inner_ready, other_done = threading.Event(), threading.Event()
    refused, failures = [], []

    def owner():
        try:
            with doc:
                doc["a"] = 2
                with pytest.raises(Abort):
                    with doc:
                        doc["b"] = 2
                        inner_ready.set()
                        assert other_done.wait(WAIT)
                        raise Abort
                doc._append_path(["l"], "z")  # the owner's own edits go on after the inner rollback
        except BaseException as exc:  # noqa: BLE001 - collected: a thread's exception would be lost
            failures.append(exc)
        finally:
            inner_ready.set()

    def other():
        try:
            assert inner_ready.wait(WAIT)
            for call in (lambda: doc.__setitem__("b", 5), doc.__enter__, lambda: doc.__exit__(Abort, None, None)):
                try:
                    refused.append(call() is False)
                except RuntimeError as exc:
                    refused.append(str(exc))
        finally:
            other_done.set()

    threads = [threading.Thread(target=owner), threading.Thread(target=other)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    assert refused == ["Already borrowed", "Already borrowed", True]
    assert state(doc) == ("a: 2\nb: 1\nl: [x, z]\n", 2, {"a": 2, "b": 1, "l": ["x", "z"]})


def test_transactions_on_different_documents_run_at_once():
    # The owner is per document: two threads each hold a transaction on their own document at the same time.
    docs = [vy.parse(TEXT), vy.parse(TEXT)]
    barrier = threading.Barrier(2)
    failures = []

    def work(n):
        try:
            with docs[n]:
                docs[n]["a"] = 10 + n
                barrier.wait(WAIT)  # both blocks are open here
                docs[n]["b"] = 20 + n
                barrier.wait(WAIT)
        except BaseException as exc:  # noqa: BLE001 - collected: a thread's exception would be lost
            failures.append(exc)
            barrier.abort()

    threads = [threading.Thread(target=work, args=(n,)) for n in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    assert [d.to_dict() for d in docs] == [{"a": 10, "b": 20, "l": ["x"]}, {"a": 11, "b": 21, "l": ["x"]}]
    assert [d._revision() for d in docs] == [2, 2]


def test_a_thread_that_was_refused_opens_its_own_transaction_afterwards():
    # The case: B's block inside A's is refused, and A's committed edit stays; after A, B's block works.
    doc = vy.parse("a: 1\n")
    assert beside_a_transaction(doc, entered_and_raised, owner_aborts=False) == BORROWED
    assert state(doc) == ("a: 2\n", 1, {"a": 2})
    done = []

    def later():
        with doc:
            doc["a"] = 3
        done.append(doc["a"])

    t = threading.Thread(target=later)
    t.start()
    t.join()
    assert done == [3]
    assert state(doc) == ("a: 3\n", 2, {"a": 3})
