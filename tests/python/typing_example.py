"""A small program over the whole API, checked with `mypy --strict` against the module's stubs and also run."""

from __future__ import annotations

import io
import os
import tempfile
from typing import Any, Literal, assert_type

import velmo_yaml
from velmo_yaml import YAML, StreamIterator, YamlDocument


class Point:
    def __init__(self, x: int, y: int) -> None:
        self.x = x
        self.y = y


class PointType:
    python_type = Point

    def can_parse(self, value: object) -> bool:
        return isinstance(value, str) and "," in value

    def from_yaml(self, value: str) -> Point:
        x, y = value.split(",")
        return Point(int(x), int(y))

    def to_yaml(self, obj: Point) -> str:
        return f"{obj.x},{obj.y}"

    def validate(self, value: Point) -> bool:
        return value.x >= 0


def loading(folder: str) -> None:
    value = velmo_yaml.safe_load("a: 1", schema="core", max_depth=10, allow_duplicate_keys=False)
    assert_type(value, Any)
    assert_type(velmo_yaml.safe_loads("a: 1\n---\nb: 2\n"), list[Any])
    doc = velmo_yaml.parse(b"a: 1\nb: [1, 2]\n", resolve_merges=False)
    assert_type(doc, YamlDocument)
    docs = velmo_yaml.parse_all_docs("a: 1\n---\nb: 2\n")
    assert_type(docs, list[YamlDocument])
    path = os.path.join(folder, "doc.yaml")
    with open(path, "w", encoding="utf-8") as f:
        f.write("a: 1\n")
    assert_type(velmo_yaml.parse_file(path), YamlDocument)
    # Bytes in any of the YAML encodings, and file objects, text or binary.
    assert velmo_yaml.safe_load("a: 1".encode("utf-16")) == velmo_yaml.safe_load(memoryview(b"a: 1"))
    with open(path, encoding="utf-8") as text_file:
        assert_type(velmo_yaml.safe_loads(text_file), list[Any])
    with open(path, "rb") as binary_file:
        assert_type(velmo_yaml.parse_all_docs(binary_file), list[YamlDocument])
    assert velmo_yaml.parse(io.BytesIO(b"a: 1")).to_dict() == {"a": 1}

    front, body = velmo_yaml.read_markdown_str("---\ntitle: x\n---\nbody", schema="core", max_depth=100)
    assert_type(body, str)
    md = os.path.join(folder, "page.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write("---\ntitle: x\n---\nbody")
    assert velmo_yaml.read_markdown(md) == (front, body)

    yaml = YAML(typ="safe", schema="json", max_depth=100, allow_duplicate_keys=True)
    assert_type(yaml.parse("a: 1"), YamlDocument)
    assert_type(yaml.parse_all_docs("a: 1"), list[YamlDocument])
    assert_type(yaml.parse_file(path), YamlDocument)
    assert_type(yaml.safe_loads("a: 1"), list[Any])
    yaml.safe_load("a: 1")
    yaml.safe_load(bytearray(b"a: 1"))
    yaml.safe_loads(io.StringIO("a: 1"))
    yaml.parse_all_docs(b"a: 1")


def documents() -> None:
    doc = velmo_yaml.parse("a: 1\nb: [1, 2]\nc: {d: x}\n")
    if "a" in doc:
        doc["a"] = 2
    del doc["c"]
    first = doc["b"]
    n: int = len(doc)
    keys = list(doc)
    doc.get("a", default=0)
    with doc:
        doc._set_path(["b", 0], 5, create_missing=False)
        doc._append_path(("b",), 3)
        doc._insert_path(["b"], 0, "x")
        doc._set_many_path([(["a"], 3), (["e"], [1])])
        doc._rename_path(["e"], "f")
        doc._move_path(["f"], ["g"])
        doc._delete_path(["g"])
        doc._sort_keys_path([])
        doc._set_comment_path(["a"], "note", standalone=False)
        doc._set_anchor_path(["b"], "anchor")
        doc._set_tag_path(["a"], "!!int")
        doc._set_scalar_style_path(["a"], "plain")
        doc._set_chomping_path(["a"], "clip")
        doc._set_flow_style_path(["b"], True)
        doc._remove_tag_path(["a"])
        doc._remove_anchor_path(["b"])
        doc._remove_comment_path(["a"])
    comment: str | None = doc._get_comment(["a"])
    anchors = [doc._get_anchor(["b"]), doc._get_tag(["a"]), doc._get_scalar_style(["a"]), doc._get_chomping(["a"])]
    flow: bool | None = doc._get_flow_style(["b"])
    copied = doc._copy_path(["b"])
    assert_type(doc.source(), str)
    doc.flush_source()
    assert_type(doc.to_dict(), Any)
    assert_type(doc.version(), str)
    kind: Literal["scalar", "mapping", "sequence", "null", "alias"] = doc.root_type()
    assert_type(doc._revision(), int)
    paths = doc._walk_paths() + doc._scalar_paths()
    text = doc.to_yaml() + doc.to_yaml_with_options(indent_size=4, sort_keys=True, indent_offset=None)
    assert_type(doc.to_json(indent=None), str)
    doc.reparse(resolve_merges=False, schema="core")
    assert doc.__exit__() is False
    print(first, n, keys, comment, anchors, flow, copied, kind, paths, text, repr(doc), str(doc))


def dumping(folder: str) -> None:
    text: str = velmo_yaml.safe_dump({"a": [1, 2]}) + velmo_yaml.from_dict([1]) + velmo_yaml.from_json('{"a": 1}')
    velmo_yaml.dump_file({"a": 1}, os.path.join(folder, "out.yaml"))
    out = io.StringIO()
    YAML().dump_stream(out, [{"a": 1}, [2]], explicit_start=True, explicit_end=False, sort_keys=True)
    YAML().dump_file(os.path.join(folder, "all.yaml"), iter([{"a": 1}]), explicit_end=True)
    print(text, out.getvalue())


def streams(folder: str) -> None:
    events = velmo_yaml.parse_stream("a: [1, 2]", max_depth=10)
    assert_type(events, StreamIterator)
    for event in events:
        line: int = event["line"]
        kind: str = event["type"]
        value: str | None = event["value"]
        print(line, kind, value, event["column"], event["style"], event["anchor"], event["tag"])

    seen: list[str] = []

    def on_event(event: velmo_yaml.YamlEvent) -> bool:
        seen.append(event["type"])
        return True

    assert_type(velmo_yaml.parse_stream(b"a: 1", on_event=on_event), None)

    stream = YAML().load_stream(io.StringIO("a: 1\n"))
    assert isinstance(stream, velmo_yaml.YamlStream)
    for event in stream:
        seen.append(event["type"])
    stream.close()
    path = os.path.join(folder, "stream.yaml")
    with open(path, "w", encoding="utf-8") as f:
        f.write("- 1\n")
    file_stream = YAML().load_stream_file(path)
    assert_type(next(file_stream)["type"], str)
    print(seen, repr(file_stream))


def registries(folder: str) -> None:
    velmo_yaml.register_tag("!upper", lambda text: text.upper(), priority=1)
    velmo_yaml.remove_tag("!upper")
    velmo_yaml.clear_tag_handlers()

    velmo_yaml.register_type("!point", PointType())
    velmo_yaml.register_type("!point-map", PointType(), kind="mapping")
    velmo_yaml.remove_type("!point-map")
    assert_type(velmo_yaml.list_plugins(), list[tuple[str, str]])
    plugin = velmo_yaml.get_plugin("!point")
    if plugin is not None:
        tag, python_type = plugin
        print(tag, python_type)
    velmo_yaml.validate_custom_types({"p": Point(1, 2)})
    velmo_yaml.remove_type("!point")
    velmo_yaml.clear_type_handlers()

    velmo_yaml.register_schema("typing-example", "name: typing-example\n")
    path = os.path.join(folder, "schema.yaml")
    with open(path, "w", encoding="utf-8") as f:
        f.write("name: typing-example-file\n")
    velmo_yaml.load_schema("typing-example-file", path)
    assert_type(velmo_yaml.list_schemas(), list[str])
    velmo_yaml.validate_against_schema("a: 1", "name: inline\n")
    velmo_yaml.validate_against_registered_schema("a: 1", "typing-example")
    velmo_yaml.parse("a: 1").validate({"type": "object"})


def languages() -> None:
    lang: str = velmo_yaml.get_language()
    velmo_yaml.set_language("en")
    assert_type(velmo_yaml.list_languages(), list[str])
    print(lang, velmo_yaml.detect_language(), velmo_yaml.negotiate_language(["de", "ja"], default="en"))


def errors(folder: str) -> None:
    try:
        velmo_yaml.safe_load("a: [")
    except velmo_yaml.YamlParseError as exc:
        assert isinstance(exc, ValueError)
        line: int | None = exc.line
        column: int | None = exc.column
        offset: int | None = exc.offset
        assert line is not None and column is not None and offset is not None and exc.document is None
    try:
        velmo_yaml.safe_loads("a: 1\n---\n{a: 1, a: 2}\n")
    except velmo_yaml.YamlDuplicateKeyError as exc:
        document: int | None = exc.document
        assert document == 1
    missing = os.path.join(folder, "missing.yaml")
    try:
        velmo_yaml.parse_file(missing)
    except FileNotFoundError as exc:
        assert exc.filename == missing
    caught: list[type[Exception]] = [
        velmo_yaml.YamlSerializeError,
        velmo_yaml.YamlTagError,
        velmo_yaml.YamlTagSkip,
        velmo_yaml.YamlTypeError,
        velmo_yaml.YamlValidateError,
        velmo_yaml.YamlEditError,
        velmo_yaml.YamlPathError,
        velmo_yaml.YamlMaxDepthError,
        velmo_yaml.YamlDuplicateKeyError,
    ]
    type_error: type[TypeError] = velmo_yaml.YamlTypeError
    tag_error: type[velmo_yaml.YamlTagError] = velmo_yaml.YamlTagSkip
    print(caught, type_error, tag_error)


def editing_layer(folder: str) -> None:
    path = os.path.join(folder, "deploy.yaml")
    with open(path, "w", encoding="utf-8") as f:
        f.write("# header\nspec:\n  replicas: 1\n  ports: [80]\n  labels:\n    app.kubernetes.io/name: web\n")
    doc = velmo_yaml.parse_file(path)
    spec = doc["spec"]
    assert isinstance(spec, velmo_yaml.YamlMapping)
    plain: dict[str, Any] = spec
    spec["replicas"] = 3
    ports: velmo_yaml.YamlList = spec["ports"]
    ports.append(443)
    ports.insert(0, 22)
    spec.set_comment("replicas", "scaled")
    comment: str | None = spec.comment("replicas")
    doc.set('spec.labels["app.kubernetes.io/name"]', "api")
    doc.set(["spec", "paused"], False)
    doc.append("spec.ports", 8080)
    doc.set_comment("spec.paused", "for now", above=False)
    place: tuple[int, int] = doc.position("spec.ports[1]")
    copied: Any = doc.copy("spec")
    doc.save()
    doc.save(os.path.join(folder, "copy.yaml"))
    docs = velmo_yaml.parse_all_docs("a: 1\n---\nb: 2\n")
    docs[1]["b"] = 3
    assert docs[0].source() == "a: 1\n---\nb: 3\n"
    try:
        stale: Any = docs[1]
        stale["b"] = 4
    except velmo_yaml.YamlStaleContainerError:
        pass
    print(comment, place, copied, velmo_yaml.safe_dump(doc))


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        loading(folder)
        documents()
        editing_layer(folder)
        dumping(folder)
        streams(folder)
        registries(folder)
        languages()
        errors(folder)


if __name__ == "__main__":
    main()
