"""The YAML test suite at load level: data equal to in.json, and every error case refused."""

import pytest

import velmo_yaml as vy
from yaml_suite import SUITE, cases, json_documents, same

# Cases whose in.json is not what the loader gives, each with its reason. Keep this list short: a case belongs here
# only for a deliberate rule of this loader or a fault of in.json itself.

def fix_ugm3(documents):
    # in.json writes the floats 450.00 and 2392.00 as the integers 450 and 2392; JSON keeps no such difference.
    for item in documents[0]["product"]:
        item["price"] = float(item["price"])
    return documents


JSON_FIXES = {"UGM3": fix_ugm3}


ALL = cases()
pytestmark = pytest.mark.skipif(not SUITE.is_dir(), reason="the YAML test suite is not beside the repository")


def case_ids(selected):
    return [case_id for case_id, _ in selected]


# Some error cases carry an in.json of what a lenient reader makes of them; they must fail here.
JSON_CASES = [c for c in ALL if (c[1] / "in.json").exists() and not (c[1] / "error").exists()]
ERROR_CASES = [c for c in ALL if (c[1] / "error").exists()]




def read_input(folder):
    # As bytes, so that carriage returns reach the loader as written.
    return (folder / "in.yaml").read_bytes().decode("utf-8")


@pytest.mark.parametrize("case_id,folder", JSON_CASES, ids=case_ids(JSON_CASES))
def test_loads_like_json(case_id, folder):
    got = vy.safe_loads(read_input(folder))
    expected = json_documents(folder / "in.json")
    if case_id in JSON_FIXES:
        expected = JSON_FIXES[case_id](expected)
    assert same(got, expected), (got, expected)


def test_exception_lists_name_json_cases():
    json_ids = {case_id for case_id, _ in JSON_CASES}
    assert set(JSON_FIXES) <= json_ids


# Streams of comments and markers alone: no document on any road.
NO_DOCUMENT = ["8G76", "98YD", "HWV9", "QT73"]


@pytest.mark.parametrize("case_id", NO_DOCUMENT)
def test_streams_without_a_document(case_id):
    folder = SUITE / case_id
    text = read_input(folder)
    assert json_documents(folder / "in.json") == []
    assert vy.safe_loads(text) == []
    assert vy.parse_all_docs(text) == []
    assert vy.safe_load(text) is None
    doc = vy.parse(text)
    assert doc.to_dict() is None
    assert doc.source() == text


@pytest.mark.parametrize("case_id,folder", ERROR_CASES, ids=case_ids(ERROR_CASES))
def test_error_cases_are_refused(case_id, folder):
    text = (folder / "in.yaml").read_bytes().decode("utf-8", errors="surrogateescape")
    with pytest.raises(vy.YamlParseError):
        vy.safe_loads(text)
