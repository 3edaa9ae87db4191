"""landu.exe's manifest: which systems it declares (and so what GetVersionExA
reports on each), and how it meets high-dpi screens."""
import xml.etree.ElementTree as ET
from pathlib import Path

MANIFEST = Path(__file__).resolve().parents[2] / "win32/app/landu.manifest"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"

# The supportedOS identifiers Windows defines (learn.microsoft.com, "Application
# manifests", compatibility element).
SYSTEMS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10",  # also Windows 11
}


def manifest():
    return ET.parse(MANIFEST).getroot()


def declared():
    return [SYSTEMS.get(e.get("Id"), e.get("Id")) for e in manifest().iter(f"{COMPATIBILITY}supportedOS")]


def reported_version(system, supported):
    """What GetVersionExA reports on `system` (its own NT version) to a program
    declaring `supported`: from 8.1 on, a system it does not declare reports
    6.2 ("Targeting your application for Windows", learn.microsoft.com)."""
    own = {"XP": (5, 1), "Vista": (6, 0), "7": (6, 1), "8": (6, 2), "8.1": (6, 3),
           "10": (10, 0), "11": (10, 0)}[system]
    declared_name = "10" if system == "11" else system
    if own >= (6, 3) and declared_name not in supported:
        return (6, 2)
    return own


def test_every_system_from_vista_on_is_declared():
    assert declared() == ["Vista", "7", "8", "8.1", "10"]


def test_each_system_reports_its_own_version_to_the_client():
    # The version code is the same for 6.2, 6.3 and 10.0 (0); the log then
    # names the system that runs (core/state/tests/system_info_test.cpp).
    expected = {"XP": (5, 1), "Vista": (6, 0), "7": (6, 1), "8": (6, 2), "8.1": (6, 3),
                "10": (10, 0), "11": (10, 0)}
    for system, version in expected.items():
        assert reported_version(system, declared()) == version, system


def test_the_client_is_dpi_aware_per_monitor_where_the_system_offers_it():
    settings = {e.tag: e.text for e in manifest().iter()
                if e.tag.endswith("}dpiAware") or e.tag.endswith("}dpiAwareness")
                or e.tag.endswith("}gdiScaling")}
    # Each setting in the namespace its systems read it from: dpiAware (Vista
    # to 8.1: the system's dpi; "/pm" per monitor on 8.1), dpiAwareness
    # (Windows 10 1607 on, which then ignore dpiAware; PerMonitorV2 first,
    # PerMonitor for 1607 to 1703). No gdiScaling: the windows draw at the
    # screen's pixels themselves, and it applies only to unaware programs.
    assert settings == {
        "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
        "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness":
            "PerMonitorV2,PerMonitor",
    }


def test_common_controls_6_and_administrator_rights_stay():
    dependency = next(e for e in manifest().iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
                      if e.get("name") == "Microsoft.Windows.Common-Controls")
    assert dependency.get("version") == "6.0.0.0"
    level = next(manifest().iter(f"{ASM_V3}requestedExecutionLevel"))
    assert level.get("level") == "requireAdministrator"
