"""Loads, validates and edits every YAML file of a folder on a Dask cluster, and writes the edited files to another
folder.

    python examples/cluster_scan.py IN_DIR OUT_DIR [--workers N] [--serial]

Each file is one task on a worker process: the worker reads it, loads its documents with the custom schema "scan",
validates each one against that schema's rules, stamps every document whose root is a mapping with an `x-scanned`
entry (a custom type, written with its own tag), reads the stamped text back to check it, and writes the file under
the same name into OUT_DIR (the folders are on a file system every worker sees, as with a LocalCluster). OUT_DIR
also gets `report.json`: per file, its documents, their validation findings and stamps, or the error that stopped it.
`--serial` does the same in this process, without a cluster; both give the same files and report.

Schemas, tag handlers and custom types live in per-process registries, and the workers are other processes: each
needs the same registrations as the client. Here a worker plugin carries them (`Registrations`, registered with
`client.register_plugin`), so every worker, one that joins later included, registers them before it runs a task.
The other way is an import-time registration: put the `register_*` calls at the top of a module that every worker
imports (the module the task functions are defined in, installed or on the workers' PYTHONPATH).
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import sys
from pathlib import Path
from typing import Any, Callable

from distributed import Client, LocalCluster, WorkerPlugin

import velmo_yaml as vy

SCHEMA = "scan"
SCHEMA_YAML = """\
extends: core
rules:
  # File modes (defaultMode: 0644) keep their leading zero: the core schema would read 644.
  - pattern: "^0[0-7]+$"
    type: str
validate:
  - {path: "$.version", type: str}          # Compose: an unquoted 3.8 is a number
  - {path: "$.appVersion", type: str}       # Helm charts
  - {path: "$.metadata.name", type: str}
  - {path: "$.metadata.labels", mapping_of: str}
  - {path: "$.spec.replicas", type: int}
"""
STAMP_TAG = "!scan-stamp"
STAMP_KEY = "x-scanned"


class Stamp:
    """The mark a scan leaves on a document: a digest of the document's text as it was loaded."""

    def __init__(self, digest: str) -> None:
        self.digest = digest

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Stamp) and other.digest == self.digest

    def __repr__(self) -> str:
        return f"Stamp({self.digest!r})"


class StampType:
    """The custom type of stamps: written as `!scan-stamp <DIGEST>`, read back as a Stamp."""

    python_type = Stamp

    def to_yaml(self, stamp: Stamp) -> str:
        return stamp.digest.upper()

    def can_parse(self, value: object) -> bool:
        return isinstance(value, str)

    def from_yaml(self, value: str) -> Stamp:
        return Stamp(value)

    def validate(self, stamp: Stamp) -> bool:
        return len(stamp.digest) == 16 and all(c in "0123456789abcdef" for c in stamp.digest)


def lower_digest(text: str) -> str:
    """Tag handler of stamps: digests are compared in lower case, whichever case they were written in."""
    return text.strip().lower()


class Registrations(WorkerPlugin):
    """Schemas, tag handlers and custom types to register in every process that loads documents: a worker plugin,
    so each worker registers them when it starts; `apply()` does the same in the client's own process."""

    name = "velmo-yaml-registrations"

    def __init__(self, schemas: dict[str, str], tags: list[tuple[str, Callable[[str], str], int]],
                 types: dict[str, object]) -> None:
        self.schemas = schemas
        self.tags = tags
        self.types = types

    def apply(self) -> None:
        for name, text in self.schemas.items():
            vy.register_schema(name, text)
        for name, handler, priority in self.tags:
            vy.register_tag(name, handler, priority)
        for name, type_handler in self.types.items():
            vy.register_type(name, type_handler)

    def setup(self, worker: Any) -> None:
        self.apply()


REGISTRATIONS = Registrations(schemas={SCHEMA: SCHEMA_YAML}, tags=[(STAMP_TAG, lower_digest, 0)],
                              types={STAMP_TAG: StampType()})


def yaml_files(folder: Path) -> list[str]:
    """The YAML files under `folder`, as paths relative to it, in a fixed order."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.suffix in (".yaml", ".yml") and p.is_file())


def scan_file(in_dir: str, out_dir: str, name: str) -> dict[str, Any]:
    """Loads, validates and stamps one file, writes the result to `out_dir`; returns what it found."""
    text = Path(in_dir, name).read_text(encoding="utf-8")
    try:
        docs = vy.parse_all_docs(text, schema=SCHEMA)
    except (vy.YamlParseError, vy.YamlDuplicateKeyError, vy.YamlMaxDepthError) as exc:
        return {"file": name, "error": f"{type(exc).__name__}: {exc}"}
    found = []
    for doc in docs:
        entry: dict[str, Any] = {"root": doc.root_type()}
        try:
            vy.validate_against_registered_schema(doc.to_yaml(), SCHEMA)
            entry["findings"] = []
        except vy.YamlValidateError as exc:
            entry["findings"] = str(exc).split("; ")
        if doc.root_type() == "mapping" and STAMP_KEY not in doc:
            digest = hashlib.sha256(doc.to_yaml().encode()).hexdigest()[:16]
            doc[STAMP_KEY] = Stamp(digest)
            entry["stamp"] = digest
        found.append(entry)
    edited = docs[0].source() if docs else text
    # Read back, the stamps are Stamps again, with the digests they were given.
    again = vy.parse_all_docs(edited, schema=SCHEMA) if docs else []
    for entry, doc in zip(found, again):
        if "stamp" in entry and doc[STAMP_KEY] != Stamp(entry["stamp"]):
            raise RuntimeError(f"{name}: the stamp reads back as {doc[STAMP_KEY]!r}")
    vy.validate_custom_types([doc.to_dict() for doc in again])
    target = Path(out_dir, name)
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(edited, encoding="utf-8")
    return {"file": name, "documents": found}


def scan(in_dir: str, out_dir: str, workers: int | None) -> list[dict[str, Any]]:
    """Scans every file of `in_dir` on a LocalCluster of `workers` processes, or here when `workers` is None."""
    names = yaml_files(Path(in_dir))
    if workers is None:
        REGISTRATIONS.apply()
        return [scan_file(in_dir, out_dir, name) for name in names]
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.register_plugin(REGISTRATIONS)
        futures = client.map(scan_file, [in_dir] * len(names), [out_dir] * len(names), names, pure=False)
        return list(client.gather(futures))


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    how = parser.add_mutually_exclusive_group()
    how.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="worker processes of the cluster")
    how.add_argument("--serial", action="store_true", help="scan in this process, without a cluster")
    args = parser.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    results = scan(args.in_dir, args.out_dir, None if args.serial else args.workers)
    Path(args.out_dir, "report.json").write_text(json.dumps(results, indent=1, sort_keys=True) + "\n", encoding="utf-8")
    failed = sum("error" in r for r in results)
    findings = sum(len(d["findings"]) for r in results for d in r.get("documents", []))
    print(f"{len(results)} files, {failed} not loaded, {findings} validation findings", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
