"""Indexing a document gives live containers: dicts and lists whose every change is an edit of the document."""

import copy
import json
import types

import pytest

import velmo_yaml as vy

MANIFEST = """\
# the web tier
kind: Deployment
spec:
  replicas: 1  # scaled by hand
  ports:
    - 80
    - 443
  labels: {app: web, tier: front}
  env:
    - name: A
      value: "1"
    - name: B
      value: "2"
"""


def check_invariant(doc):
    data = doc.to_dict()
    assert vy.safe_loads(doc.source()) == [data]
    return data


# (path to the container, operation on it, source() after it). Every operation also runs on the plain data that
# safe_load gives, and the document must then hold what the plain container holds.
MUTATIONS = [
    (["spec"], lambda c: c.__setitem__("replicas", 3), "  replicas: 3  # scaled by hand\n"),
    (["spec"], lambda c: c.__setitem__("paused", True), "  paused: true\n"),
    (["spec"], lambda c: c.__delitem__("labels"), None),
    (["spec"], lambda c: c.pop("replicas"), None),
    (["spec"], lambda c: c.pop("missing", 7), None),
    (["spec"], lambda c: c.popitem(), None),
    (["spec"], lambda c: c.update({"replicas": 2, "paused": False}), "  replicas: 2  # scaled by hand\n"),
    (["spec"], lambda c: c.update(replicas=4), "  replicas: 4  # scaled by hand\n"),
    (["spec"], lambda c: c.setdefault("replicas", 9), None),
    (["spec"], lambda c: c.setdefault("paused", False), "  paused: false\n"),
    (["spec"], lambda c: c.__ior__({"x": "1"}), '  x: "1"\n'),
    (["spec"], lambda c: c.clear(), None),
    (["spec", "labels"], lambda c: c.__setitem__("app", "api"), "  labels: {app: api, tier: front}\n"),
    (["spec", "ports"], lambda c: c.append(8080), "    - 8080\n"),
    (["spec", "ports"], lambda c: c.insert(0, 22), "    - 22\n"),
    (["spec", "ports"], lambda c: c.insert(99, 22), "    - 22\n"),
    (["spec", "ports"], lambda c: c.insert(-1, 22), "    - 22\n"),
    (["spec", "ports"], lambda c: c.extend([1, 2]), "    - 1\n    - 2\n"),
    (["spec", "ports"], lambda c: c.__iadd__([3]), "    - 3\n"),
    (["spec", "ports"], lambda c: c.__setitem__(0, 8443), "    - 8443\n"),
    (["spec", "ports"], lambda c: c.__setitem__(-1, 8443), "    - 8443\n"),
    (["spec", "ports"], lambda c: c.__delitem__(0), None),
    (["spec", "ports"], lambda c: c.__delitem__(slice(0, 2)), None),
    (["spec", "ports"], lambda c: c.__setitem__(slice(0, 1), [1, 2, 3]), "    - 1\n    - 2\n    - 3\n"),
    (["spec", "ports"], lambda c: c.__setitem__(slice(0, 2), []), None),
    (["spec", "ports"], lambda c: c.__setitem__(slice(None, None, -1), [1, 2]), "    - 2\n    - 1\n"),
    (["spec", "ports"], lambda c: c.pop(), None),
    (["spec", "ports"], lambda c: c.pop(0), None),
    (["spec", "ports"], lambda c: c.remove(443), None),
    (["spec", "ports"], lambda c: c.clear(), None),
    (["spec", "ports"], lambda c: c.sort(reverse=True), "    - 443\n    - 80\n"),
    (["spec", "ports"], lambda c: c.reverse(), "    - 443\n    - 80\n"),
    (["spec", "ports"], lambda c: c.__imul__(2), "    - 80\n    - 443\n    - 80\n    - 443\n"),
    (["spec", "env", 1], lambda c: c.__setitem__("value", "3"), '      value: "3"\n'),
    (["spec", "env"], lambda c: c.append({"name": "C", "value": "4"}), '    - name: C\n      value: "4"\n'),
    (["spec", "env"], lambda c: c.sort(key=lambda e: e["name"], reverse=True), None),
]


def resolve(container, path):
    for p in path:
        container = container[p]
    return container


@pytest.mark.parametrize("path,operation,expected_lines", MUTATIONS)
@pytest.mark.parametrize("crlf", [False, True])
def test_each_mutation_is_the_same_edit_as_on_a_plain_container(path, operation, expected_lines, crlf):
    text = MANIFEST.replace("\n", "\r\n") if crlf else MANIFEST
    doc = vy.parse(text)
    plain = vy.safe_load(text)
    before = doc._revision()
    live = resolve(doc, path)
    assert isinstance(live, dict if isinstance(resolve(plain, path), dict) else list)
    got = operation(live)
    want = operation(resolve(plain, path))
    # What the method returns is what it returns on a plain container, and the container shows the change.
    assert got == want or (got is live and want is resolve(plain, path))
    assert live == resolve(plain, path)
    assert check_invariant(doc) == plain
    assert doc._revision() > before or resolve(vy.safe_load(text), path) == resolve(plain, path)
    source = doc.source()
    if crlf:
        assert "\n" not in source.replace("\r\n", "")
        source = source.replace("\r\n", "\n")
    if expected_lines is not None:
        assert expected_lines in source
    # The lines the edit did not touch stay: the header comment and the comment after replicas.
    assert source.startswith("# the web tier\nkind: Deployment\n")
    if "replicas" in resolve(plain, ["spec"]):
        assert "# scaled by hand" in source


def test_the_idioms_of_a_new_user_write_through():
    doc = vy.parse(MANIFEST)
    doc["spec"]["replicas"] = 3
    doc["spec"]["ports"].append(8080)
    doc["spec"]["env"][0]["value"] = "x"
    doc["spec"]["labels"].update(team="ops")
    assert doc.source() == MANIFEST.replace("replicas: 1", "replicas: 3").replace(
        "    - 443\n", "    - 443\n    - 8080\n").replace(
        'value: "1"', 'value: "x"').replace("tier: front}", "tier: front, team: ops}")
    check_invariant(doc)


def test_containers_read_as_dicts_and_lists():
    doc = vy.parse(MANIFEST)
    spec = doc["spec"]
    plain = vy.safe_load(MANIFEST)["spec"]
    assert isinstance(spec, dict) and isinstance(spec["ports"], list)
    assert isinstance(spec, vy.YamlMapping) and isinstance(spec["ports"], vy.YamlList)
    assert spec == plain and json.dumps(spec) == json.dumps(plain)
    assert list(spec) == list(plain) and len(spec) == len(plain) and list(spec.keys()) == list(plain.keys())
    assert list(spec.values()) == list(plain.values()) and list(spec.items()) == list(plain.items())
    assert spec.get("nope", 5) == 5 and "ports" in spec
    assert spec["ports"][-1] == 443 and spec["ports"][0:1] == [80] and 80 in spec["ports"]
    assert copy.deepcopy(spec) == plain and type(spec.copy()) is dict and type(spec["ports"].copy()) is list
    # Scalars come back as plain values; nested containers are live at every level, and so is what iteration
    # and get give.
    assert type(spec["replicas"]) is int
    assert isinstance(spec.get("env"), vy.YamlList)
    assert all(isinstance(e, vy.YamlMapping) for e in spec["env"])
    assert all(isinstance(v, vy.YamlList) for k, v in spec.items() if k in ("ports", "env"))


def test_a_container_sees_edits_made_elsewhere():
    doc = vy.parse(MANIFEST)
    spec = doc["spec"]
    doc._set_path(["spec", "replicas"], 5)
    doc["spec"]["ports"].append(1)
    assert spec["replicas"] == 5 and spec["ports"] == [80, 443, 1]
    spec["replicas"] = 6
    assert doc["spec"]["replicas"] == 6


# An edit elsewhere that moves or removes a container's node: the container refuses instead of editing another node.
STALE = [
    ("l: [{n: a}, {n: b}]\n", ["l", 1], lambda d: d["l"].insert(0, {"n": "z"})),
    ("l: [{n: a}, {n: b}]\n", ["l", 1], lambda d: d._insert_path(["l"], 0, "z")),
    ("l: [{n: a}, {n: b}]\n", ["l", 1], lambda d: d._delete_path(["l", 0])),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d._delete_path(["l", 0])),
    ("l: [{n: a}, {n: b}]\n", ["l", 1], lambda d: d._delete_path(["l", -2])),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d._move_path(["l", 1], ["l", 0])),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d.__setitem__("l", [])),
    ("m: {k: {a: 1}}\n", ["m", "k"], lambda d: d._rename_path(["m", "k"], "j")),
    ("m: {k: {a: 1}}\n", ["m", "k"], lambda d: d.__delitem__("m")),
    ("m: {k: {a: 1}}\n", ["m", "k"], lambda d: d._set_many_path([(["m", "k"], {"b": 2})])),
    ("m: {k: {a: 1}}\n", ["m", "k"], lambda d: d.reparse(resolve_merges=False)),
]


@pytest.mark.parametrize("text,path,edit", STALE)
def test_a_container_whose_node_moved_refuses(text, path, edit):
    doc = vy.parse(text)
    live = resolve(doc, path)
    edit(doc)
    source, revision = doc.source(), doc._revision()
    with pytest.raises(vy.YamlStaleContainerError, match="index the document again"):
        live["n" if isinstance(live, dict) else 0] = "changed"
    # Reading it gives the data it last held; only a change is refused.
    assert len(live) == 1
    assert doc.source() == source and doc._revision() == revision


# Edits that do not touch a container's node leave it working.
STILL_LIVE = [
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d["l"].append({"n": "c"})),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d._insert_path(["l"], 1, "z")),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d._delete_path(["l", 1])),
    ("l: [{n: a}, {n: b}]\n", ["l", 0], lambda d: d._set_comment_path(["l", 0], "first", False)),
    ("m: {k: {a: 1}, j: 2}\n", ["m", "k"], lambda d: d._rename_path(["m", "j"], "i")),
    ("m: {k: {a: 1}, j: 2}\n", ["m", "k"], lambda d: d._sort_keys_path(["m"])),
    ("m: {k: {a: 1}, j: 2}\n", ["m", "k"], lambda d: d.reparse()),
]


@pytest.mark.parametrize("text,path,edit", STILL_LIVE)
def test_a_container_whose_node_stayed_keeps_working(text, path, edit):
    doc = vy.parse(text)
    live = resolve(doc, path)
    edit(doc)
    live["n" if "l:" in text else "a"] = "changed"
    assert resolve(doc.to_dict(), path)["n" if "l:" in text else "a"] == "changed"
    check_invariant(doc)


def test_a_rollback_keeps_containers_from_before_and_refuses_those_from_inside():
    doc = vy.parse("l: [{n: a}, {n: b}]\n")
    before = doc["l"][1]
    with pytest.raises(RuntimeError):
        with doc:
            doc["l"].insert(0, "z")
            inside = doc["l"][2]
            raise RuntimeError("roll back")
    assert doc.source() == "l: [{n: a}, {n: b}]\n"
    before["n"] = "B"  # the rollback put the node back where this container knows it
    assert doc.to_dict() == {"l": [{"n": "a"}, {"n": "B"}]}
    with pytest.raises(vy.YamlStaleContainerError):
        inside["n"] = "x"


def test_no_mutation_is_a_silent_no_op():
    # Every method of dict and list that changes the object is overridden, so none changes only the copy.
    mutating = {
        dict: ["__setitem__", "__delitem__", "pop", "popitem", "clear", "update", "setdefault", "__ior__"],
        list: ["__setitem__", "__delitem__", "append", "insert", "extend", "pop", "remove", "clear", "sort",
               "reverse", "__iadd__", "__imul__"],
    }
    for cls, base in [(vy.YamlMapping, dict), (vy.YamlList, list)]:
        for name in mutating[base]:
            assert getattr(cls, name) is not getattr(base, name), (cls, name)
        # and no other method of the base that changes it is left as the base's own
        for name in dir(base):
            if name in ("__init__", "__new__", "__init_subclass__", "__class_getitem__", "fromkeys"):
                continue
            attr = getattr(base, name)
            is_method = isinstance(attr, (types.MethodDescriptorType, types.WrapperDescriptorType))
            if is_method and getattr(cls, name) is attr and name not in (
                    "__getattribute__", "__setattr__", "__delattr__", "__sizeof__", "__format__", "__dir__",
                    "__reduce_ex__", "__subclasshook__", "__str__", "__getstate__") and not (
                    base is dict and name in ("__lt__", "__le__", "__gt__", "__ge__")):  # dicts do not order
                pytest.fail(f"{cls.__name__}.{name} is the plain {base.__name__}'s")


@pytest.mark.parametrize("operation,error", [
    (lambda d: d["spec"]["ports"].__setitem__(9, 1), IndexError),
    (lambda d: d["spec"].__delitem__("nope"), KeyError),
    (lambda d: d["spec"]["ports"].remove(12345), ValueError),
    (lambda d: d["spec"].__setitem__(1, "x"), TypeError),
    (lambda d: d["spec"]["ports"].pop(7), IndexError),
    (lambda d: d["spec"]["ports"].__setitem__(slice(0, 2, 1), 5), TypeError),
    (lambda d: vy.YamlMapping(), TypeError),
])
def test_refused_mutations_change_nothing(operation, error):
    doc = vy.parse(MANIFEST)
    with pytest.raises(error):
        operation(doc)
    assert doc.source() == MANIFEST and doc._revision() == 0
