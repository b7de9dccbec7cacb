"""The tray and its windows in the user's language. Under a German locale
the menu, the indicator's title, the notifications and the Join, About and
Secure Chat windows speak German, read the way a panel and a screen reader
read them; under C.UTF-8, with the same catalogues at hand, every text is
the English one exactly. What the service reports (IDs, names, statuses,
addresses) stays as it is in both."""

import subprocess

import pytest

from conftest import VELMORA_UI, wait_for
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service
from locales import generate_locale, language_env
from windows_helpers import atspi, find_window, request_close, screenshot, start_window

pytestmark = pytest.mark.usefixtures("service_home")

TOKEN = "translations-token"
# The installed Velmora UI's own version ("velmora-ui 0.1.0"), which About
# shows on a line of its own.
UI_VERSION = subprocess.run([VELMORA_UI, "--version"], capture_output=True, text=True,
                            check=True, timeout=30).stdout.split()[1]
OWN_ADDRESS = "7e3a9c51d2"
LAB = "a09acf02337b57d1"
PARTNER = "c7d8e9f0a1b2c3d4"

# What each language shows, for the demo service. "{}" is filled as the
# program fills it.
TEXTS = {
    "de_DE.UTF-8": {
        "top": [f"Meine Adresse:  {OWN_ADDRESS} ", "Neuem Netzwerk beitreten …", "-", "-",
                OFFICE_ROW, f"{LAB}\tlab  ", f"{PARTNER}\tpartner-sso  ", "-",
                f"{PARTNER}\tSSO-Anmeldeseite öffnen … ", "-", "-", "Sicherer Chat …", "Info ",
                "Velmora UI beenden "],
        "office": [f"Netzwerk-ID:\t\t  {OFFICE}", "-", "Verwaltete Adressen erlauben",
                   "Zuweisung globaler IP-Adressen erlauben",
                   "Ersetzen des Standard-Routers erlauben", "DNS-Konfiguration erlauben", "-",
                   "Ethernet:\t\t\t  5e:a1:3f:09:c2:7d", "Gerät:\t\t\t  vlmr3xk9a2",
                   "Typ:\t\t\t  PRIVATE", "DNS-Domäne:\t\t  office.example.internal", "-",
                   "Status:\t\t\t  OK", "Anmeldung bis:\t\t  ", "-", "Verwaltete Adressen ",
                   "Verwaltete Routen ", "-", "Trennen "],
        "routes": ["10.147.20.0/24 via vlmr3xk9a2", "192.168.50.0/24 via 10.147.20.1",
                   "fd00:beef::/64 via fd80:56c2:e21c:0:100:7e:3a9c:1"],
        "lab_status": "Status:\t\t\t  REQUESTING_CONFIGURATION",
        "title": "Velmora: 1 Netzwerk braucht Aufmerksamkeit",
        "sso": f"Das Velmora-Netzwerk {PARTNER} verlangt eine SSO-Anmeldung. Wählen Sie "
               "»SSO-Anmeldeseite öffnen«, um fortzufahren.",
        "expiry": "Die Anmeldung im Velmora-Netzwerk office läuft in weniger als einer Stunde ab, "
                  "um ",
        "action": "SSO-Anmeldeseite öffnen …",
        "join_title": "Carnelux-Netzwerk beitreten",
        "join_prompt": "16-stellige Netzwerk-ID zum Beitreten eingeben:",
        "join_buttons": ["Abbrechen", "Beitreten"],
        "about_title": "Info zu Velmora UI",
        "about_lines": ["", "Velmora 9.9.9", "Symbol im Systembereich der Arbeitsumgebung",
                        "Copyright (c) 2026 Die Autoren von Velmora UI. Veröffentlicht unter der "
                        "MIT-Lizenz.", "", f"Velmora UI {UI_VERSION}", "",
                        "Diese Anwendung enthält zusätzlich folgende quelloffene Software:", "",
                        " * GTK 3, vom GTK-Team: https://www.gtk.org"],
        "about_button": "OK",
        "chat_labels": ["Netzwerk", "Sicherer Chat", "KONTAKTE",
                        "Velmora-Kern · dasselbe Netzwerk wie velmora-cli", "Suchen"],
        "chat_status": f"Velmora online: {OWN_ADDRESS} · {OFFICE} · 3 Peers · Zugriffs-Token in "
                       "Ordnung",
        "chat_banner": f"office ({OFFICE}) · 3 Kontakte · 3 VL1-Peers vom Kern",
        "chat_named": [("push button", "Senden"), ("combo box", "Kontakte"),
                       ("text", "Unterhaltung"), ("text", "Nachricht")],
    },
    "C.UTF-8": {
        "top": [f"My Address:  {OWN_ADDRESS} ", "Join New Network...", "-", "-", OFFICE_ROW,
                f"{LAB}\tlab  ", f"{PARTNER}\tpartner-sso  ", "-",
                f"{PARTNER}\tOpen SSO Login URL... ", "-", "-", "Secure Chat...", "About ",
                "Quit Velmora UI "],
        "office": [f"Network ID:\t\t  {OFFICE}", "-", "Allow Managed Addresses",
                   "Allow Assignment of Global IPs", "Allow Default Router Override",
                   "Allow DNS Configuration", "-", "Ethernet:\t\t\t  5e:a1:3f:09:c2:7d",
                   "Device:\t\t\t  vlmr3xk9a2", "Type:\t\t\t  PRIVATE",
                   "DNS Domain:\t\t  office.example.internal", "-", "Status:\t\t\t  OK",
                   "Auth Expire:\t\t  ", "-", "Managed Addresses ", "Managed Routes ", "-",
                   "Disconnect "],
        "routes": ["10.147.20.0/24 via vlmr3xk9a2", "192.168.50.0/24 via 10.147.20.1",
                   "fd00:beef::/64 via fd80:56c2:e21c:0:100:7e:3a9c:1"],
        "lab_status": "Status:\t\t\t  REQUESTING_CONFIGURATION",
        "title": "Velmora: 1 network needs attention",
        "sso": f"Velmora network {PARTNER} requires SSO authentication. Select 'Open SSL Login "
               "URL' to proceed.",
        "expiry": "The login to Velmora network office expires in less than an hour, at ",
        "action": "Open SSL Login URL...",
        "join_title": "Join Carnelux Network",
        "join_prompt": "Enter 16-digit Network ID to Join:",
        "join_buttons": ["Cancel", "Join"],
        "about_title": "About Velmora UI",
        "about_lines": ["", "Velmora 9.9.9", "Desktop System Tray UI",
                        "Copyright (c) 2026 The Velmora UI Authors. Released under the MIT "
                        "License.", "", f"Velmora UI {UI_VERSION}", "",
                        "This UI application contains the following additional open source "
                        "software:", "", " * GTK 3, by the GTK Team: https://www.gtk.org"],
        "about_button": "Ok",
        "chat_labels": ["Network", "Secure Chat", "CONTACTS",
                        "Velmora core · same network as velmora-cli", "Search"],
        "chat_status": f"Velmora online: {OWN_ADDRESS} · {OFFICE} · 3 peers · auth token OK",
        "chat_banner": f"office ({OFFICE}) · 3 contacts · 3 VL1 peers from core",
        "chat_named": [("push button", "Send"), ("combo box", "Contacts"),
                       ("text", "Conversation"), ("text", "Message")],
    },
}
LANGUAGES = list(TEXTS)
SCREENSHOT = {"de_DE.UTF-8": "de", "C.UTF-8": None}


@pytest.fixture(scope="module")
def locales_dir(tmp_path_factory):
    """The German locale, generated for these tests."""
    directory = tmp_path_factory.mktemp("locales")
    generate_locale(directory, "de_DE.UTF-8")
    return directory


def labels_like(actual, expected):
    """The labels, with a row that ends in a value the test cannot know (the
    expiry's local time) cut to what `expected` holds of it."""
    return [a[:len(e)] if e.endswith("\t  ") and a.startswith(e) else a
            for a, e in zip(actual, expected)] + actual[len(expected):]


@pytest.mark.parametrize("lang", LANGUAGES)
def test_the_tray_speaks_the_users_language(lang, tray_session, start_sim, service_home,
                                           locales_dir):
    texts = TEXTS[lang]
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session(notification_capabilities=("body", "actions"),
                        extra_env=language_env(lang, locales_dir))
    root = tray.wait_menu(lambda r: r.labels() and r.labels()[-1] == texts["top"][-1]
                          and len(r.labels()) == len(texts["top"]), timeout=20,
                          what="the full menu")
    assert root.labels() == texts["top"]
    office = root.find(OFFICE_ROW)
    assert labels_like(office.labels(), texts["office"]) == texts["office"]
    assert [r.toggle_type for r in office.children[2:6]] == ["checkmark"] * 4
    assert root.find(OFFICE_ROW, texts["office"][-4]).labels() == [
        "10.147.20.37/24", "fd80:56c2:e21c:0:100:7e:3a9c:51d2/88"]
    assert root.find(OFFICE_ROW, texts["office"][-3]).labels() == texts["routes"]
    assert texts["lab_status"] in root.find(f"{LAB}\tlab  ").labels()

    item = tray.panel.wait_for_item()
    assert tray.panel.item_properties(item)["Title"] == texts["title"]

    def raised():
        bodies = tray.bodies()
        return (texts["sso"] in bodies
                and any(b.startswith(texts["expiry"]) for b in bodies)) and bodies
    wait_for(raised, timeout=15, what="the login and expiry notifications")
    sso, = [n for n in tray.notifications() if n["body"] == texts["sso"]]
    assert sso["actions"][1::2] == [texts["action"]]
    expiry, = [n for n in tray.notifications() if n["body"].startswith(texts["expiry"])]
    assert expiry["body"].endswith(".")


def window_env(desktop, home, lang, locales_dir):
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "HOME": str(home),
           **desktop.env(), **language_env(lang, locales_dir)}
    env.pop("NO_AT_BRIDGE", None)  # read through AT-SPI
    return env


def close(desktop, proc, wid):
    request_close(desktop, wid)
    assert proc.wait(timeout=15) == 0


@pytest.mark.parametrize("lang", LANGUAGES)
def test_the_join_and_about_windows_speak_the_users_language(lang, desktop, home, locales_dir):
    texts = TEXTS[lang]
    env = window_env(desktop, home, lang, locales_dir)

    join = start_window(["join_prompt"], env)
    wid = find_window(desktop, texts["join_title"])
    cancel, ok = texts["join_buttons"]
    prompt, cancel_button, join_button = atspi(desktop, "velmora-ui", [
        ["describe", "label", texts["join_prompt"]],
        ["describe", "push button", cancel],
        ["set_text", "text", texts["join_prompt"], "a1b2c3d4e5f60718"],
    ])
    assert prompt["name"] == texts["join_prompt"]
    assert cancel_button["sensitive"] is True
    assert join_button["text"] == "a1b2c3d4e5f60718"
    assert atspi(desktop, "velmora-ui", [["describe", "push button", ok]])[0]["sensitive"]
    if SCREENSHOT[lang]:
        screenshot(desktop, f"translations-{SCREENSHOT[lang]}-join")
    close(desktop, join, wid)

    about = start_window(["about", "9.9.9"], env)
    wid = find_window(desktop, texts["about_title"])
    text, button = atspi(desktop, "velmora-ui", [
        ["describe", "text", texts["about_title"]],
        ["describe", "push button", texts["about_button"]],
    ])
    lines = text["text"].split("\n")
    assert lines[:len(texts["about_lines"])] == texts["about_lines"]
    assert button["sensitive"] is True
    if SCREENSHOT[lang]:
        screenshot(desktop, f"translations-{SCREENSHOT[lang]}-about")
    close(desktop, about, wid)


@pytest.mark.parametrize("lang", LANGUAGES)
def test_the_chat_window_speaks_the_users_language(lang, desktop, home, start_sim, service_home,
                                                  locales_dir):
    texts = TEXTS[lang]
    start_demo_service(start_sim, service_home, TOKEN)
    env = window_env(desktop, home, lang, locales_dir)
    chat = start_window(["secure_chat"], env)
    try:
        wid = find_window(desktop, "Velmora", timeout=30)
        described = atspi(desktop, "velmora-ui", [
            *[["describe", "label", label] for label in texts["chat_labels"]],
            ["describe", "label", texts["chat_status"]],
            ["describe", "label", texts["chat_banner"]],
            *[["describe", role, name] for role, name in texts["chat_named"]],
        ])
        assert [d["name"] for d in described[:len(texts["chat_labels"]) + 2]] == [
            *texts["chat_labels"], texts["chat_status"], texts["chat_banner"]]
        if SCREENSHOT[lang]:
            screenshot(desktop, f"translations-{SCREENSHOT[lang]}-chat")
        close(desktop, chat, wid)
    finally:
        if chat.poll() is None:
            chat.kill()
