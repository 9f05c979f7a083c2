"""A land-following road graph: junctions joined by polyline links, later split into edges.

Links are straight where the straight line stays on land, otherwise routed over the land
mask's grid (A*), so no road crosses the sea except the bridges that are added on purpose.
"""

import heapq
import math

from common import approx_dist_m, polyline_length_m

LAND_STEP_M = 10.0  # sampling step of every land check (the tests sample the same way)


def r5(p):
    return (round(p[0], 5), round(p[1], 5))


def seg_on_land(mask, a, b):
    n = max(1, int(math.ceil(approx_dist_m(a, b) / LAND_STEP_M)))
    for i in range(n + 1):
        t = i / n
        if not mask.is_land(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t):
            return False
    return True


def poly_on_land(mask, pts):
    return all(seg_on_land(mask, pts[i], pts[i + 1]) for i in range(len(pts) - 1))


def astar(mask, a, b, margin_cells=25, max_cells=None):
    """Land path a->b over grid nodes (8-neighbour, no corner cutting), or None."""
    sa = mask.cell_of(*a)
    sb = mask.cell_of(*b)
    if sa is None or sb is None or not mask.land_rc(*sa) or not mask.land_rc(*sb):
        return None
    rmin = min(sa[0], sb[0]) - margin_cells
    rmax = max(sa[0], sb[0]) + margin_cells
    cmin = min(sa[1], sb[1]) - margin_cells
    cmax = max(sa[1], sb[1]) + margin_cells
    lat_mid = (a[0] + b[0]) / 2.0
    dx = 0.001 * 111320.0 * math.cos(math.radians(lat_mid))
    dy = 0.001 * 110574.0
    dd = math.hypot(dx, dy)

    def h(rc):
        return math.hypot((rc[0] - sb[0]) * dy, (rc[1] - sb[1]) * dx)

    openq = [(h(sa), 0.0, sa)]
    g = {sa: 0.0}
    prev = {}
    steps = ((0, 1, dx), (0, -1, dx), (1, 0, dy), (-1, 0, dy),
             (1, 1, dd), (1, -1, dd), (-1, 1, dd), (-1, -1, dd))
    expanded = 0
    while openq:
        f, gc, cur = heapq.heappop(openq)
        if cur == sb:
            break
        if gc > g.get(cur, 1e18):
            continue
        expanded += 1
        if max_cells is not None and expanded > max_cells:
            return None
        r, c = cur
        for drr, dcc, w in steps:
            nr, nc = r + drr, c + dcc
            if nr < rmin or nr > rmax or nc < cmin or nc > cmax:
                continue
            if not mask.land_rc(nr, nc):
                continue
            if drr and dcc and not (mask.land_rc(r + drr, c) and mask.land_rc(r, c + dcc)):
                continue
            ng = gc + w
            nxt = (nr, nc)
            if ng < g.get(nxt, 1e18):
                g[nxt] = ng
                prev[nxt] = cur
                heapq.heappush(openq, (ng + h(nxt), ng, nxt))
    if sb not in g:
        return None
    cells = [sb]
    while cells[-1] != sa:
        cells.append(prev[cells[-1]])
    cells.reverse()
    pts = [a] + [r5(mask.cell_pos(*rc)) for rc in cells] + [b]
    return simplify_on_land(mask, pts, 25.0)


def simplify_on_land(mask, pts, tol_m):
    """Douglas-Peucker that keeps a shortcut only when it stays on land."""
    if len(pts) <= 2:
        return list(pts)
    keep = [False] * len(pts)
    keep[0] = keep[-1] = True
    stack = [(0, len(pts) - 1)]
    while stack:
        i, j = stack.pop()
        if j <= i + 1:
            continue
        a, b = pts[i], pts[j]
        best, bi = -1.0, i + 1
        for k in range(i + 1, j):
            d = _point_seg_dist(pts[k], a, b)
            if d > best:
                best, bi = d, k
        if best > tol_m or not seg_on_land(mask, a, b):
            keep[bi] = True
            stack.append((i, bi))
            stack.append((bi, j))
    out = [p for p, k in zip(pts, keep) if k]
    # Drop exact repeats (grid start/end can coincide with the endpoints).
    dedup = [out[0]]
    for p in out[1:]:
        if p != dedup[-1]:
            dedup.append(p)
    return dedup


def _point_seg_dist(p, a, b):
    kx = math.cos(math.radians(a[0])) * 111320.0
    ky = 110574.0
    px, py = (p[1] - a[1]) * kx, (p[0] - a[0]) * ky
    bx, by = (b[1] - a[1]) * kx, (b[0] - a[0]) * ky
    L2 = bx * bx + by * by
    if L2 == 0:
        return math.hypot(px, py)
    t = max(0.0, min(1.0, (px * bx + py * by) / L2))
    return math.hypot(px - t * bx, py - t * by)


def point_along(pts, dist):
    """The point at arc length dist along a polyline, and the index of its segment."""
    acc = 0.0
    for i in range(len(pts) - 1):
        seg = approx_dist_m(pts[i], pts[i + 1])
        if acc + seg >= dist or i == len(pts) - 2:
            t = 0.0 if seg == 0 else max(0.0, min(1.0, (dist - acc) / seg))
            return ((pts[i][0] + (pts[i + 1][0] - pts[i][0]) * t,
                     pts[i][1] + (pts[i + 1][1] - pts[i][1]) * t), i)
        acc += seg
    return pts[-1], len(pts) - 2


class Net:
    """Junctions and links. A link: dict(a, b, pts, name, speed, kind, bridge)."""

    def __init__(self, mask, rng):
        self.mask = mask
        self.rng = rng
        self.nodes = []
        self.links = []
        self.pairs = set()

    def add_node(self, p):
        self.nodes.append(r5(p))
        return len(self.nodes) - 1

    def has_link(self, a, b):
        return (min(a, b), max(a, b)) in self.pairs

    def route(self, pa, pb, max_ratio):
        straight = approx_dist_m(pa, pb)
        if seg_on_land(self.mask, pa, pb):
            return self.meander(pa, pb)
        margin = int(min(120, 15 + straight / 150.0))
        path = astar(self.mask, pa, pb, margin_cells=margin, max_cells=60000)
        if path is None:
            return None
        if polyline_length_m(path) > max_ratio * max(straight, 50.0):
            return None
        return path

    def meander(self, pa, pb):
        """A straight land link gets gentle bends, as real roads between villages have."""
        L = approx_dist_m(pa, pb)
        if L < 500:
            return [pa, pb]
        n = 1 if L < 1500 else (2 if L < 3500 else 3)
        kx = math.cos(math.radians(pa[0])) * 111320.0
        ky = 110574.0
        ex, ey = (pb[1] - pa[1]) * kx / L, (pb[0] - pa[0]) * ky / L
        pts = [pa]
        sign = 1 if self.rng.random() < 0.5 else -1
        for i in range(1, n + 1):
            t = i / (n + 1)
            off = sign * L * (0.03 + 0.05 * self.rng.random()) / n
            sign = -sign
            x, y = ex * L * t - ey * off, ey * L * t + ex * off
            pts.append(r5((pa[0] + y / ky, pa[1] + x / kx)))
        pts.append(pb)
        if poly_on_land(self.mask, pts):
            return pts
        return [pa, pb]

    def add_link(self, a, b, name, speed, kind, max_ratio=1.6, pts=None, bridge=False):
        if a == b or self.has_link(a, b):
            return False
        if pts is None:
            pts = self.route(self.nodes[a], self.nodes[b], max_ratio)
            if pts is None:
                return False
        self.links.append({"a": a, "b": b, "pts": [r5(p) for p in pts], "name": name,
                           "speed": speed, "kind": kind, "bridge": bridge})
        self.pairs.add((min(a, b), max(a, b)))
        return True

    def adjacency(self, skip=None):
        adj = [[] for _ in self.nodes]
        for li, l in enumerate(self.links):
            if skip is not None and li in skip:
                continue
            adj[l["a"]].append((li, l["b"]))
            adj[l["b"]].append((li, l["a"]))
        return adj

    def components(self):
        adj = self.adjacency()
        comp = [-1] * len(self.nodes)
        k = 0
        for s in range(len(self.nodes)):
            if comp[s] >= 0:
                continue
            comp[s] = k
            stack = [s]
            while stack:
                u = stack.pop()
                for _, v in adj[u]:
                    if comp[v] < 0:
                        comp[v] = k
                        stack.append(v)
            k += 1
        return comp, k


def reaches(adj, src, dst, blocked):
    """True when dst is reachable from src over links not in blocked."""
    if src == dst:
        return True
    seen = {src}
    stack = [src]
    while stack:
        u = stack.pop()
        for li, v in adj[u]:
            if li in blocked or v in seen:
                continue
            if v == dst:
                return True
            seen.add(v)
            stack.append(v)
    return False


def split_links(net, n_intermediate, no_split):
    """Split links into edges with n_intermediate extra nodes in all, shared by length.

    Returns (nodes, edges); an edge is dict(a, b, geom, link, name, speed, kind, bridge, length).
    Links listed in no_split (bridges) stay one edge.
    """
    lengths = [0.0 if li in no_split else polyline_length_m(l["pts"]) for li, l in enumerate(net.links)]
    total = sum(lengths)
    quotas = [n_intermediate * L / total for L in lengths]
    counts = [int(math.floor(q)) for q in quotas]
    rest = n_intermediate - sum(counts)
    order = sorted(range(len(quotas)), key=lambda i: (-(quotas[i] - counts[i]), i))
    for i in order[:rest]:
        counts[i] += 1
    nodes = list(net.nodes)
    edges = []
    mask = net.mask
    for li, l in enumerate(net.links):
        pts = l["pts"]
        m = counts[li]
        L = lengths[li] if li not in no_split else polyline_length_m(pts)
        cuts = []  # (point, segment index)
        for k in range(1, m + 1):
            p, si = point_along(pts, L * k / (m + 1))
            p = r5(p)
            if not mask.is_land(*p):
                p, si = _nudge_on_land(mask, pts, L * k / (m + 1), L)
            cuts.append((p, si))
        ids = [l["a"]]
        for p, _ in cuts:
            nodes.append(p)
            ids.append(len(nodes) - 1)
        ids.append(l["b"])
        bounds = [(pts[0], 0)] + cuts + [(pts[-1], len(pts) - 2)]
        for k in range(len(bounds) - 1):
            (p0, s0), (p1, s1) = bounds[k], bounds[k + 1]
            inner = [pts[j] for j in range(s0 + 1, s1 + 1)]
            inner = [q for q in inner if q != p0 and q != p1]
            # Keep the shape points strictly between the two ends, in order.
            geom = inner if s1 >= s0 else []
            full = [nodes[ids[k]]] + geom + [nodes[ids[k + 1]]]
            if not l["bridge"] and not poly_on_land(mask, full):
                fixed = astar(mask, full[0], full[-1], margin_cells=20)
                if fixed is not None and poly_on_land(mask, fixed):
                    full = fixed
                    geom = full[1:-1]
            if not l["bridge"]:
                amp = 6.0 if l["kind"] == "trunk" else 14.0
                full = wiggle(mask, net.rng, full, amp, 45.0)
                geom = full[1:-1]
            # The drawn shape runs from end node to end node, so roads meet at junctions.
            edges.append({"a": ids[k], "b": ids[k + 1], "geom": full if geom else [], "link": li, "name": l["name"],
                          "speed": l["speed"], "kind": l["kind"], "bridge": l["bridge"],
                          "length": polyline_length_m(full)})
    return nodes, edges


def _nudge_on_land(mask, pts, dist, L):
    for step in range(1, 40):
        for sgn in (1, -1):
            d = min(L, max(0.0, dist + sgn * step * 5.0))
            p, si = point_along(pts, d)
            p = r5(p)
            if mask.is_land(*p):
                return p, si
    p, si = point_along(pts, dist)
    return r5(p), si


def wiggle(mask, rng, full, amp_m, spacing_m):
    """Shape points every spacing_m with a gentle sideways sway, as a winding road has.

    The ends and the original vertices stay put; a sway that would leave the land is
    halved, and dropped when even that does not fit.
    """
    out = [full[0]]
    phase = rng.random() * 2.0 * math.pi
    wave = 250.0 + 200.0 * rng.random()
    s_acc = 0.0
    for i in range(len(full) - 1):
        a, b = full[i], full[i + 1]
        L = approx_dist_m(a, b)
        n = int(L // spacing_m)
        if n < 1:
            out.append(b)
            s_acc += L
            continue
        kx = math.cos(math.radians(a[0])) * 111320.0
        ky = 110574.0
        ux, uy = (b[1] - a[1]) * kx / L, (b[0] - a[0]) * ky / L
        seg = None
        for scale in (1.0, 0.5, 0.0):
            pts = []
            for k in range(1, n + 1):
                t = k / (n + 1)
                s = s_acc + L * t
                off = scale * amp_m * math.sin(math.pi * t) * math.sin(2.0 * math.pi * s / wave + phase)
                x, y = ux * L * t - uy * off, uy * L * t + ux * off
                pts.append(r5((a[0] + y / ky, a[1] + x / kx)))
            cand = [out[-1]] + pts + [b]
            if scale == 0.0 or poly_on_land(mask, cand):
                seg = pts
                break
        out.extend(seg)
        out.append(b)
        s_acc += L
    dedup = [out[0]]
    for p in out[1:]:
        if p != dedup[-1]:
            dedup.append(p)
    if len(dedup) < 2:
        dedup.append(full[-1])
    return dedup
