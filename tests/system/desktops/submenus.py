"""Every submenu of the tray's menu, as each desktop shows it: what the rows
of each network's submenu (and the addresses and routes within it) must be,
given the stand-in's networks; walking every submenu through a shell's
menus; and a route the stand-in reports while a submenu is open."""

from desktops.common import composed, shown, submenu
from desktops.xsession import wait_until

ADDRESSES = "Managed Addresses "
ROUTES = "Managed Routes "
DISCONNECT = "Disconnect "
# A route the tests add to the office network while its submenu is open,
# through a gateway sorted after the others, so it is the submenu's new last
# row. (A route sorted among the others relabels the rows after it in
# place: GTK panels draw that, but keep the rows' old names in their
# accessibility tree, which these tests read.)
ADDED_TARGET = "fd00:cafe::/64"
ADDED_VIA = "fd80:56c2:e21c:0:100:7e:3a9c:2"
ADDED_ROUTE = f"{ADDED_TARGET} via {ADDED_VIA}"


def network_row(network):
    return f"{network['id']}\t{network.get('name', '')}  "


def network_id_row(network_id):
    return f"Network ID:\t\t  {network_id}"


def route_rows(network):
    """The route rows as the menu orders them: through the device first,
    then by gateway, each group in its own order."""
    device = network.get("portDeviceName") or ""
    routes = [(r["target"], r.get("via") or device) for r in network.get("routes") or []
              if isinstance(r.get("target"), str)]
    routes.sort(key=lambda route: (any(c in route[1] for c in ".:"), route[1]))
    return [f"{target} via {via}" for target, via in routes]


def address_rows(network):
    return [a for a in network.get("assignedAddresses") or [] if isinstance(a, str)]


def labels(node):
    return [c["label"] for c in node["children"]]


def check_exported_submenus(tree, sim, two_levels=False):
    """Every submenu of the exported menu (read as a panel opens each one:
    dbusmenu_host) holds the rows the stand-in's networks give: each
    network's own rows, its addresses and its routes, in the menu's order;
    with `two_levels` (GNOME's extension) the addresses and routes stand
    in the network's submenu under their headings. No submenu opens
    empty."""
    for network in sim.request("GET", "network"):
        node = submenu(tree, network_row(network))
        rows = labels(node)
        assert rows[0] == network_id_row(network["id"]), rows
        assert rows[-1] == DISCONNECT, rows
        assert f"Status:\t\t\t  {network.get('status', 'REQUESTING_CONFIGURATION')}" in rows, rows
        for heading, expected in ((ADDRESSES, address_rows(network)),
                                  (ROUTES, route_rows(network))):
            if not expected:
                assert heading not in rows, rows
            elif two_levels:
                at = rows.index(heading)
                assert rows[at + 1:at + 1 + len(expected)] == expected, rows
                assert not node["children"][at]["enabled"], node["children"][at]
            else:
                inner = submenu(node, heading)
                assert inner["kind"] == "submenu" and labels(inner) == expected, inner
    every = list(submenus_of(tree))
    assert every and all(node["children"] for _, node in every), \
        [path for path, node in every if not node["children"]]


def submenus_of(node, path=()):
    """(path of labels, node) of every submenu below `node`, depth first."""
    for child in node["children"]:
        if child["kind"] == "submenu":
            yield (*path, child["label"]), child
            yield from submenus_of(child, (*path, child["label"]))


def walk_every_submenu(hand, top, expected):
    """Opens every submenu through the shell's menus, as a user pointing at
    each row that opens one (`hand` is a desktop with MenuHand: XFCE,
    sway), and checks that each shows the rows exported for it. `top` is
    the open menu; `expected` the exported tree. Returns the number of
    submenus read."""
    def walk(popup, node):
        count = 0
        for child in node["children"]:
            if child["kind"] != "submenu":
                continue
            first = next(c["label"] for c in child["children"] if c["kind"] != "separator")
            opened = hand.open_submenu(popup, child["label"], first)
            assert shown(opened.rows) == composed(child), child["label"]
            count += 1 + walk(opened, child)
            # Back to the menu it opened from, for the next row.
            hand.hover(popup, child["label"])
        return count

    return walk(top, expected)


def put_network(sim, network):
    sim.request("PUT", f"_sim/network/{network['id']}", network)


def add_route(sim, network_id, target=ADDED_TARGET, via=ADDED_VIA):
    """The service gets a route for the network (and reports it at once)."""
    network = sim.request("GET", f"network/{network_id}")
    network["routes"] = [*network.get("routes", []), {"target": target, "via": via}]
    put_network(sim, network)
    return network


def wait_for_rows(read, predicate, what, timeout=30):
    """Polls `read()` (the rows a shell shows now) until `predicate` holds."""
    last = []

    def check():
        last[:] = [read()]
        return predicate(last[0]) and last[0]

    try:
        return wait_until(check, timeout, what, interval=0.3)
    except AssertionError as e:
        raise AssertionError(f"{e}; last read: {last[0] if last else None}") from None
