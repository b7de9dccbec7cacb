"""Stand-ins for the desktop around the tray: a panel (StatusNotifier host
with a dbusmenu reader) and a notification server, plus the helpers that run
the real tray against them."""
