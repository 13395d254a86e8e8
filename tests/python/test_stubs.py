"""The type stub (python/quorvane.pyi) against the module, and the README's examples
against the stub with mypy."""
import ast
import os
import re
import shutil
import subprocess
import sys

import pytest

import quorvane
from conftest import ROOT

STUB = ROOT / "python" / "quorvane.pyi"


def stub_names():
    """{name: set of member names (empty for functions and values)}."""
    out = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
                elif isinstance(item, ast.Assign):
                    members.update(t.id for t in item.targets)
            out[node.name] = members
        elif isinstance(node, ast.FunctionDef):
            out[node.name] = set()
        elif isinstance(node, ast.AnnAssign):
            out[node.target.id] = set()
    return out


def test_the_stub_types_every_public_name_and_only_those():
    stub = stub_names()
    public = {n for n in dir(quorvane) if not n.startswith("_")}
    assert public == {n for n in stub if not n.startswith("_")}
    for name in public:
        thing = getattr(quorvane, name)
        if not isinstance(thing, type) or issubclass(thing, OSError):
            continue
        members = {n for n in vars(thing) if not n.startswith("_")}
        if "__members__" in vars(thing):  # an enum: its members, not pybind's helpers
            members = set(thing.__members__)
        assert members == {n for n in stub[name] if not n.startswith("_")}, name


def mypy(tmp_path, name, code):
    source = tmp_path / name
    source.write_text(code)
    env = dict(os.environ, MYPYPATH=str(tmp_path / "stubs"))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(tmp_path / "cache"), str(source)],
        capture_output=True, text=True, env=env)


@pytest.fixture
def stub_dir(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (scripts/setup.sh)")
    (tmp_path / "stubs").mkdir()
    shutil.copy(STUB, tmp_path / "stubs" / "quorvane.pyi")
    return tmp_path


def test_the_readme_examples_type_check(stub_dir):
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    assert len(blocks) >= 3
    for i, block in enumerate(blocks):
        result = mypy(stub_dir, "example_%d.py" % i, block)
        assert result.returncode == 0, block + result.stdout + result.stderr


def test_misuse_fails_the_type_check(stub_dir):
    for code in ("import quorvane\nquorvane.TagFile(3.5)\n",
                 "import quorvane\nx: str = quorvane.TagFile(b'').chapters[0].start\n",
                 "import quorvane\nquorvane.read('a').name + 1\n"):
        assert mypy(stub_dir, "misuse.py", code).returncode != 0, code
