"""Validation: the generated corpus checked against ten structural rules, against safe_load of the same text."""

import gc
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402

from corpus import corpus, interleaved_best  # noqa: E402

# Ten rules of the kinds a deployment schema would hold: required keys, typed fields, maps of strings.
SCHEMA = """\
extends: core
validate:
  - {path: $.items, required: true}
  - {path: "$.items[*].apiVersion", type: str, required: true}
  - {path: "$.items[*].kind", type: str}
  - {path: "$.items[*].metadata.name", type: str, required: true}
  - {path: "$.items[*].metadata.labels", mapping_of: str}
  - {path: "$.items[*].spec.replicas", type: int}
  - {path: "$.items[*].spec.paused", type: bool}
  - {path: "$.items[*].spec.ratio", type: float}
  - {path: "$.items[*].spec.selector.matchLabels", mapping_of: str}
  - {path: "$.items[*].spec.optional", type: "null"}
"""




def main():
    data, yaml_text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    del data
    gc.collect()
    # The corpus conforms, so every rule is checked at every node it names.
    assert velmo_yaml.validate_against_schema(yaml_text, SCHEMA) is None
    broken = yaml_text.replace("replicas: ", "replicas: x", 1)
    try:
        velmo_yaml.validate_against_schema(broken, SCHEMA)
        raise AssertionError("a broken corpus passed validation")
    except velmo_yaml.YamlValidateError:
        pass
    mb = len(yaml_text.encode()) / 1e6
    print(f"validate benchmark: YAML {mb:.1f} MB, 10 rules")
    t_safe, t_validate = interleaved_best(
        [lambda: velmo_yaml.safe_load(yaml_text), lambda: velmo_yaml.validate_against_schema(yaml_text, SCHEMA)], 5)
    print(f"  velmo_yaml.safe_load                {t_safe * 1e3:8.1f} ms")
    print(f"  velmo_yaml.validate_against_schema  {t_validate * 1e3:8.1f} ms   "
          f"{t_validate / t_safe:5.2f} x safe_load (goal <= 0.5)")


if __name__ == "__main__":
    main()
