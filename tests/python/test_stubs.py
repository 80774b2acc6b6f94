"""The type stubs and the docstrings cover the module: every public name of
the extension is in the stubs and the other way round, and every call and
property has a docstring."""

import ast
import inspect
from pathlib import Path

import pytest

import kelvor
from kelvor import _kelvor

STUBS = Path(_kelvor.__file__).with_name("_kelvor.pyi")
TUPLES = {"OrderEntry", "Row", "Step", "Point", "Position"}


def stub_names():
    """Top-level names of the stubs, and each class's member names."""
    tree = ast.parse(STUBS.read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names.add(node.name)
            members[node.name] = {n.name if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))
                                  else n.target.id for n in node.body
                                  if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and node.target.id in public({node.target.id}):
            names.add(node.target.id)
    return names, members


def public(names):
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def runtime_members(cls):
    own = set(vars(cls)) - {"__init__", "__enter__", "__exit__"}
    dunders = {n for n in own if n in ("__len__", "__getitem__", "__setitem__", "__delitem__",
                                       "__contains__", "__iter__")}
    return public(own) | dunders


def test_stubs_name_every_public_name_of_the_module():
    names, _ = stub_names()
    assert names == public(dir(_kelvor)) - {"annotations"}
    assert set(kelvor.__all__) | {"__version__"} == names
    # What completes after "kelvor." in an interactive session is the module's own.
    assert public(dir(kelvor)) == names


@pytest.mark.parametrize("name", sorted(public(dir(_kelvor))))
def test_stub_classes_list_the_runtime_members(name):
    _, members = stub_names()
    value = getattr(_kelvor, name)
    if not inspect.isclass(value) or issubclass(value, Exception):
        return
    wanted = runtime_members(value)
    if name in TUPLES:
        wanted = set(value._fields)
    assert members[name] - {"__init__", "__enter__", "__exit__"} == wanted


@pytest.mark.parametrize("cls", [kelvor.Song, kelvor.Channel, kelvor.Part, kelvor.Instrument,
                                 kelvor.Breakpoints])
def test_every_call_and_property_has_a_docstring(cls):
    assert cls.__doc__
    for name in public(vars(cls)):
        assert inspect.getdoc(getattr(cls, name)), f"{cls.__name__}.{name}"
