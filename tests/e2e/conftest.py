import os

import pytest

from harness import Desktop, make_template


@pytest.fixture(scope="session")
def wine_template():
    """A stopped Wine prefix that every test copies; made once."""
    return make_template(os.environ.get("LANDU_E2E_TEMPLATE", "/tmp/wine-e2e-template"))


@pytest.fixture
def desktop(request, wine_template, tmp_path):
    """A fresh Wine prefix with its own wineserver and X display, settings
    pointing at 127.0.0.1 and browser pages recorded; torn down afterwards."""
    d = Desktop(request.node.name, wine_template, tmp_path)
    try:
        d.seed_settings()
        yield d
    finally:
        d.close()
