import inspect
import os
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import velmo_yaml

ROOT = Path(__file__).resolve().parents[2]

EXCEPTIONS = {
    "YamlParseError": ValueError,
    "YamlSerializeError": ValueError,
    "YamlTagError": ValueError,
    "YamlTagSkip": "YamlTagError",
    "YamlTypeError": TypeError,
    "YamlValidateError": ValueError,
    "YamlEditError": ValueError,
    "YamlPathError": ValueError,
    "YamlMaxDepthError": ValueError,
    "YamlDuplicateKeyError": ValueError,
    "YamlStaleContainerError": "YamlEditError",
}


def test_module_docstring():
    assert velmo_yaml.__doc__ == "velmo-yaml: high-performance YAML parsing with perfect round-trip support."


def project_version():
    return tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]["version"]


def test_version_is_the_projects_and_no_all_and_a_yamlstream_class():
    assert velmo_yaml.__version__ == project_version()
    assert not hasattr(velmo_yaml, "__all__")
    assert isinstance(velmo_yaml.YamlStream, type)
    with pytest.raises(AttributeError, match="has no attribute 'nonexistent'"):
        velmo_yaml.nonexistent  # noqa: B018


def test_version_is_not_read_from_another_copys_metadata(tmp_path):
    # The metadata of a velmo-yaml installed elsewhere comes first on the path; it does not describe this copy.
    info = tmp_path / "velmo_yaml-9.9.9.dist-info"
    info.mkdir()
    (info / "METADATA").write_text("Metadata-Version: 2.1\nName: velmo-yaml\nVersion: 9.9.9\n", encoding="utf-8")
    package_parent = Path(velmo_yaml.__file__).resolve().parents[1]
    result = subprocess.run(
        [sys.executable, "-c", "import velmo_yaml; print(velmo_yaml.__version__)"],
        env={**os.environ, "PYTHONPATH": os.pathsep.join([str(tmp_path), str(package_parent)])},
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == project_version()


@pytest.mark.parametrize("name,base", EXCEPTIONS.items())
def test_exception_class(name, base):
    cls = getattr(velmo_yaml, name)
    base = getattr(velmo_yaml, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "velmo_yaml"
    assert cls.__qualname__ == name
    assert cls.__doc__ is None
    # The place attributes, None unless a raised error names its place; a subclass inherits them.
    inherited = any(issubclass(base, getattr(velmo_yaml, n)) for n in EXCEPTIONS if n != name)
    own = set() if inherited else {"line", "column", "offset", "document"}
    if name == "YamlValidateError":
        own.add("violations")  # every violation found, beside the message that shows the first ones
        assert cls("x").violations is None
    assert {k for k in vars(cls) if not k.startswith("__")} == own
    assert [getattr(cls("x"), k) for k in ("line", "column", "offset", "document")] == [None] * 4


def test_exception_hierarchy():
    assert issubclass(velmo_yaml.YamlTagSkip, velmo_yaml.YamlTagError)
    assert issubclass(velmo_yaml.YamlTagError, ValueError)
    assert issubclass(velmo_yaml.YamlTypeError, TypeError)
    assert not issubclass(velmo_yaml.YamlTypeError, ValueError)
    for name in EXCEPTIONS:
        if name != "YamlTypeError":
            assert issubclass(getattr(velmo_yaml, name), ValueError)


def test_public_names_are_exceptions_classes_and_functions_only():
    # and the package's public modules
    public = {n for n in dir(velmo_yaml) if not n.startswith("_")} - {"path_text"}
    for name in public:
        obj = getattr(velmo_yaml, name)
        # The package's own Python submodules (the command line, path texts) appear once something imports them.
        submodule = inspect.ismodule(obj) and obj.__name__ == f"velmo_yaml.{name}"
        assert inspect.isclass(obj) or callable(obj) or submodule, name
    assert set(EXCEPTIONS) <= public


def test_exception_classes_survive_reimport():
    import importlib
    import sys

    before = velmo_yaml.YamlParseError
    del sys.modules["velmo_yaml"]
    try:
        again = importlib.import_module("velmo_yaml")
        assert again.YamlParseError is before
    finally:
        sys.modules["velmo_yaml"] = velmo_yaml
