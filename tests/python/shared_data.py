"""The test data beside the repository: the YAML test suite and the real-world YAML files.

They lie in ../shared from the repository's root, or in the folder VELMO_SHARED_DIR names.
"""

import os
from pathlib import Path

SHARED = Path(os.environ.get("VELMO_SHARED_DIR", Path(__file__).resolve().parents[3] / "shared"))
SUITE = SHARED / "yaml-test-suite"
CORPUS = SHARED / "real-world-yaml"


def missing_message():
    """None when the data is in place; otherwise what is missing and where to put it."""
    gone = [p for p in (SUITE, CORPUS) if not p.is_dir()]
    if not gone:
        return None
    return (
        "the Python tests need the shared test data, which is not there: "
        + ", ".join(str(p) for p in gone)
        + f". Put the YAML test suite in {SUITE.name}/ and the real-world YAML files in {CORPUS.name}/ of a folder "
        "beside the repository named shared (../shared from the repository's root), or name that folder in "
        "VELMO_SHARED_DIR; the README says where to get them."
    )
