"""Documents and their files: the documents of one stream share its text, `save` writes a document back, the dump
functions write a document's own text, and `position` finds a node's place in it."""

import os
import stat

import pytest

import velmo_yaml as vy

STREAM = "# manifests\nkind: Service\nspec:\n  port: 80\n---\nkind: ConfigMap  # untouched\ndata: {}\n--- \nkind: Deployment\nspec:\n  replicas: 1\n...\n"


@pytest.mark.parametrize("crlf", [False, True])
def test_edits_of_several_documents_make_one_text(crlf):
    text = STREAM.replace("\n", "\r\n") if crlf else STREAM
    docs = vy.parse_all_docs(text)
    docs[0]["spec"]["port"] = 8080
    docs[2]["spec"]["replicas"] = 3
    docs[2].set("metadata", {"name": "web"})
    want = STREAM.replace("port: 80", "port: 8080").replace("replicas: 1\n", "replicas: 3\nmetadata:\n  name: web\n")
    if crlf:
        want = want.replace("\n", "\r\n")
    # Every document's source is the whole stream with every edit so far; the middle one is as it was.
    assert [d.source() for d in docs] == [want] * 3
    assert vy.safe_loads(want) == [d.to_dict() for d in docs]
    assert vy.safe_loads(want)[1] == vy.safe_loads(text)[1]


def test_an_edit_that_changes_a_document_s_line_count_keeps_the_others_in_place():
    docs = vy.parse_all_docs("a: 1\n---\nb: 2\n---\nc: 3\n")
    docs[1]["b"] = {"k1": 1, "k2": 2}
    docs[0].delete("a")
    docs[2]["d"] = 4
    assert docs[1].source() == "{}\n---\nb:\n  k1: 1\n  k2: 2\n---\nc: 3\nd: 4\n"
    assert vy.safe_loads(docs[0].source()) == [{}, {"b": {"k1": 1, "k2": 2}}, {"c": 3, "d": 4}]


@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_save_writes_back_atomically_keeping_mode_and_line_ends(tmp_path, newline):
    path = tmp_path / "values.yaml"
    path.write_bytes(f"# header{newline}image:{newline}  tag: v1  # pinned{newline}".encode())
    os.chmod(path, 0o640)
    doc = vy.parse_file(str(path))
    doc["image"]["tag"] = "v2"
    doc.save()
    assert path.read_bytes() == f"# header{newline}image:{newline}  tag: v2  # pinned{newline}".encode()
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert os.listdir(tmp_path) == ["values.yaml"]  # no temporary file left behind
    other = tmp_path / "copy.yaml"
    doc.save(other)
    assert other.read_bytes() == path.read_bytes()


def test_save_of_one_document_of_a_stream_writes_the_whole_stream(tmp_path):
    path = tmp_path / "all.yaml"
    docs = vy.parse_all_docs(STREAM)
    docs[2]["spec"]["replicas"] = 5
    docs[0].save(path)
    assert path.read_text() == STREAM.replace("replicas: 1", "replicas: 5")


def test_save_refuses_without_a_file_and_leaves_nothing_on_failure(tmp_path):
    doc = vy.parse("a: 1\n")
    with pytest.raises(ValueError, match="give save\\(\\) a path"):
        doc.save()
    with pytest.raises(FileNotFoundError):
        doc.save(tmp_path / "missing" / "x.yaml")
    assert os.listdir(tmp_path) == []


def test_dump_functions_write_a_document_s_own_text(tmp_path):
    doc = vy.parse("# keep me\nitems:\n- a   # odd spacing kept\n")
    doc["items"].append("b")
    want = "# keep me\nitems:\n- a   # odd spacing kept\n- b\n"
    assert vy.safe_dump(doc) == want and vy.from_dict(doc) == want
    out = tmp_path / "out.yaml"
    vy.dump_file(doc, str(out))
    assert out.read_text() == want


POSITIONS = [
    ("spec", (3, 3)),
    ("spec.containers[0].image", (5, 14)),
    (["spec", "containers", -1, "image"], (6, 24)),
    ('spec["q.k"]', (7, 16)),
    ("", (2, 1)),
]
POSITION_TEXT = "# c\nspec:\n  containers:\n    - name: a\n      image: x  # i\n    - {name: b, image: y}\n  \"q.k\": &a !t v\n"


@pytest.mark.parametrize("path,place", POSITIONS)
def test_position_gives_line_and_column_from_one(path, place):
    doc = vy.parse(POSITION_TEXT)
    assert doc.position(path) == place


# The content of a node with properties, past them and anything between them and it.
@pytest.mark.parametrize("text, path, place", [
    ("a: !t &q   x\n", ["a"], (1, 12)),
    ("a: &x # c\n  b: 1\n", ["a"], (2, 3)),
    ("a: !!null\nb: 1\n", ["a"], (1, 10)),  # no content: just after the tag
    ("- [&a x, !t y]\n", [0, 1], (1, 13)),
    ("a: !<tag:x> v\n", ["a"], (1, 13)),
    ("a: !t\n  - 1\n", ["a"], (2, 3)),
])
def test_position_of_a_node_with_properties_is_that_of_its_content(text, path, place):
    assert vy.parse(text).position(path) == place


def test_position_follows_edits_and_documents_of_a_stream():
    docs = vy.parse_all_docs("a: 1\n---\nb:\n  - 2\n")
    assert docs[1].position("b[0]") == (4, 5)
    docs[0]["z"] = 0
    assert docs[1].position("b[0]") == (5, 5)
    with pytest.raises(KeyError):
        docs[1].position("nope")
    with pytest.raises(IndexError):
        docs[1].position("b[3]")


def edits_of_every_kind():
    """(name, edit of document 1 of STREAM): every method that changes a document."""
    return [
        ("__setitem__", lambda d: d.__setitem__("kind", "Secret")),
        ("__delitem__", lambda d: d.__delitem__("kind")),
        ("_set_path", lambda d: d._set_path(["data"], {"k": "v"})),
        ("_delete_path", lambda d: d._delete_path(["data"])),
        ("_append_path", lambda d: d._append_path(["items"], 1) if "items" in d else d._set_path(["items"], [1])),
        ("_insert_path", lambda d: (d._set_path(["items"], [1]), d._insert_path(["items"], 0, 2))),
        ("_rename_path", lambda d: d._rename_path(["data"], "stringData")),
        ("_move_path", lambda d: d._move_path(["data"], ["moved"])),
        ("_set_many_path", lambda d: d._set_many_path([(["kind"], "Secret")])),
        ("_sort_keys_path", lambda d: d._sort_keys_path([])),
        ("_set_comment_path", lambda d: d._set_comment_path(["data"], "note", standalone=False)),
        ("_remove_comment_path", lambda d: d._remove_comment_path(["kind"])),
        ("_set_anchor_path", lambda d: d._set_anchor_path(["data"], "d")),
        ("_set_tag_path", lambda d: d._set_tag_path(["kind"], "!!str")),
        ("_set_scalar_style_path", lambda d: d._set_scalar_style_path(["kind"], "double_quoted")),
        ("_set_flow_style_path", lambda d: (d._set_path(["data"], {"k": "v"}), d._set_flow_style_path(["data"], True))),
    ]


@pytest.mark.parametrize("name,edit", edits_of_every_kind())
def test_every_kind_of_edit_of_one_document_shows_in_the_stream(name, edit):
    docs = vy.parse_all_docs(STREAM)
    alone = vy.parse_all_docs(STREAM)[1]
    edit(docs[1])
    edit(alone)
    # The stream's text holds the edited document as editing it on its own gives it, the others as they were.
    assert docs[0].source() != STREAM
    assert vy.safe_loads(docs[0].source()) == [docs[0].to_dict(), alone.to_dict(), docs[2].to_dict()]
    assert vy.parse_all_docs(docs[2].source())[1].to_yaml() == vy.parse_all_docs(alone.source())[1].to_yaml()


@pytest.mark.parametrize("make", [lambda: vy.parse("a: 1\n"), lambda: vy.YAML().parse("a: 1\n"),
                                  lambda: vy.parse_all_docs("a: 1\n---\nb: 2\n")[0],
                                  lambda: vy.YAML().parse_all_docs("a: 1\n")[0]])
def test_a_document_read_from_text_has_no_file_to_save_to(make, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    doc = make()
    with pytest.raises(ValueError, match="give save\\(\\) a path"):
        doc.save()
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("read", [vy.parse_file, lambda p: vy.YAML().parse_file(p)])
def test_a_document_read_from_a_file_saves_to_it(read, tmp_path):
    path = tmp_path / "a.yaml"
    path.write_text("a: 1  # one\n")
    doc = read(str(path))
    doc["a"] = 2
    doc.save()
    assert path.read_text() == "a: 2  # one\n"
