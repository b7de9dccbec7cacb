"""What the tray system tests share besides their fixtures (those are in
tests/system/conftest.py): the demo scenario's network and the stand-in
started on the real port."""

# The demo scenario's connected network and its row in the tray menu.
OFFICE = "8056c2e21c000001"
OFFICE_ROW = f"{OFFICE}\toffice  "


def start_demo_service(start_sim, service_home, token):
    """The stand-in with its demo scenario on the real port, its token and
    port files in the (private) service home: the tray finds it as it finds
    the real service."""
    return start_sim("--port", "9993", "--token", token, "--service-home", service_home,
                     "--scenario", "demo")
