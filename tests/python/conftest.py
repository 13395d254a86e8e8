import pathlib
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"


@pytest.fixture
def copy_of(tmp_path):
    """A scratch copy of a file under tests/data (or samples/)."""

    def make(name, as_name=None):
        source = DATA / name if (DATA / name).exists() else ROOT / "samples" / name
        target = tmp_path / (as_name or name)
        shutil.copyfile(source, target)
        return target

    return make


@pytest.fixture
def sample(copy_of):
    return copy_of("sample.m4v")


def data_bytes(name):
    return (DATA / name).read_bytes()
