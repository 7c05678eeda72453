"""The YAML test suite at load level: data equal to in.json, and every error case refused."""

import pytest

import velmo_yaml as vy
from yaml_suite import SUITE, cases, json_documents, same

# Cases whose in.json differs from what the loader must give, each with the rule that decides it.
NO_DOCUMENT = "a stream with no document (only comments or markers) loads as one null document"
KNOWN_DIFFERENCES = {
    "8G76": NO_DOCUMENT,
    "98YD": NO_DOCUMENT,
    "HWV9": NO_DOCUMENT,
    "QT73": NO_DOCUMENT,
    "UGM3": "the core schema resolves 450.00 to the float 450.0 where the suite's JSON writes the integer 450",
}

ALL = cases()
pytestmark = pytest.mark.skipif(not SUITE.is_dir(), reason="the YAML test suite is not beside the repository")


def case_ids(selected):
    return [case_id for case_id, _ in selected]


# Some error cases carry an in.json of what a lenient reader makes of them; they must fail here.
JSON_CASES = [c for c in ALL if (c[1] / "in.json").exists() and not (c[1] / "error").exists()]
ERROR_CASES = [c for c in ALL if (c[1] / "error").exists()]


@pytest.mark.parametrize("case_id,folder", JSON_CASES, ids=case_ids(JSON_CASES))
def test_loads_like_json(case_id, folder):
    if case_id in KNOWN_DIFFERENCES:
        pytest.skip(KNOWN_DIFFERENCES[case_id])
    text = (folder / "in.yaml").read_text(encoding="utf-8")
    expected = json_documents(folder / "in.json")
    got = vy.safe_loads(text)
    assert same(got, expected), (got, expected)


@pytest.mark.parametrize("case_id,folder", ERROR_CASES, ids=case_ids(ERROR_CASES))
def test_error_cases_are_refused(case_id, folder):
    text = (folder / "in.yaml").read_bytes().decode("utf-8", errors="surrogateescape")
    with pytest.raises(vy.YamlParseError):
        vy.safe_loads(text)
