"""Building blocks shared by the Noto and shelter scenarios: apportioning, the road graph
with exact counts, closures that isolate the recorded areas, and site placement."""

import heapq
import math

import roadnet
from common import approx_dist_m, offset_m


def largest_remainder(total, weights, minimum=0):
    """Integers proportional to weights summing to total, each at least minimum."""
    n = len(weights)
    base = [minimum] * n
    left = total - minimum * n
    if left < 0:
        raise ValueError("total too small for the minimum")
    wsum = float(sum(weights))
    quotas = [left * w / wsum for w in weights]
    ints = [int(math.floor(q)) for q in quotas]
    rest = left - sum(ints)
    order = sorted(range(n), key=lambda i: (-(quotas[i] - ints[i]), i))
    for i in order[:rest]:
        ints[i] += 1
    return [b + x for b, x in zip(base, ints)]


def place_near(mask, rng, p, dist_m, tries=60):
    """A land point about dist_m from p (p itself snapped to land when nothing fits)."""
    for k in range(tries):
        ang = rng.random() * 2.0 * math.pi
        d = dist_m * (0.6 + 0.8 * rng.random()) * (1.0 + k / 20.0)
        q = offset_m(p, d * math.cos(ang), d * math.sin(ang))
        q = (round(q[0], 5), round(q[1], 5))
        if mask.is_land(*q):
            return q
    q = mask.nearest_land(*p)
    return (round(q[0], 5), round(q[1], 5))


def snap(mask, p):
    q = (round(p[0], 5), round(p[1], 5))
    if mask.is_land(*q):
        return q
    q = mask.nearest_land(*p)
    return (round(q[0], 5), round(q[1], 5))


def relative_neighbourhood(points, max_m):
    """Pairs (i, j) of the relative neighbourhood graph among points, up to max_m apart,
    plus the extra Gabriel-graph pairs (returned separately, shortest first)."""
    n = len(points)
    cell = max_m / 111000.0
    buckets = {}
    for i, p in enumerate(points):
        buckets.setdefault((int(p[0] // cell), int(p[1] // cell)), []).append(i)
    near = [[] for _ in range(n)]
    for i, p in enumerate(points):
        bi, bj = int(p[0] // cell), int(p[1] // cell)
        for di in (-1, 0, 1):
            for dj in (-1, 0, 1):
                for j in buckets.get((bi + di, bj + dj), ()):
                    if j != i:
                        d = approx_dist_m(p, points[j])
                        if d <= max_m:
                            near[i].append((d, j))
    dist = {}
    for i in range(n):
        for d, j in near[i]:
            dist[(i, j)] = d
    rng_pairs, gabriel = [], []
    for i in range(n):
        for d, j in sorted(near[i]):
            if j < i:
                continue
            is_rng = True
            is_gab = True
            for dk, k in near[i]:
                if k == j:
                    continue
                djk = dist.get((j, k))
                if djk is None:
                    continue
                if max(dk, djk) < d:
                    is_rng = False
                if dk * dk + djk * djk < d * d:
                    is_gab = False
                    break
            if is_rng:
                rng_pairs.append((d, i, j))
            elif is_gab:
                gabriel.append((d, i, j))
    rng_pairs.sort()
    gabriel.sort()
    return rng_pairs, gabriel


def adjust_cycles(net, target_cycles, extra_candidates, removable_kinds):
    """Add or drop links until links - nodes + 1 equals target_cycles (graph stays connected)."""
    def cycles():
        return len(net.links) - len(net.nodes) + 1

    for _, a, b, name, speed, kind in extra_candidates:
        if cycles() >= target_cycles:
            break
        net.add_link(a, b, name, speed, kind, max_ratio=1.5)
    if cycles() > target_cycles:
        order = sorted((i for i, l in enumerate(net.links) if l["kind"] in removable_kinds),
                       key=lambda i: (-roadnet.polyline_length_m(net.links[i]["pts"]), i))
        drop = set()
        adj = net.adjacency()
        for i in order:
            if cycles() - len(drop) <= target_cycles:
                break
            l = net.links[i]
            if roadnet.reaches(adj, l["a"], l["b"], drop | {i}):
                drop.add(i)
        net.links = [l for i, l in enumerate(net.links) if i not in drop]
        net.pairs = {(min(l["a"], l["b"]), max(l["a"], l["b"])) for l in net.links}
    if cycles() != target_cycles:
        raise RuntimeError("road graph has %d independent cycles, wanted %d" % (cycles(), target_cycles))


def nearest_node(nodes, p):
    best, bi = None, None
    for i, q in enumerate(nodes):
        d = (q[0] - p[0]) ** 2 + ((q[1] - p[1]) * 0.8) ** 2
        if best is None or d < best:
            best, bi = d, i
    return bi


def voronoi_labels(n_nodes, edges, sources):
    """Label every node with the source (settlement) nearest along the roads."""
    adj = [[] for _ in range(n_nodes)]
    for e in edges:
        adj[e["a"]].append((e["b"], e["length"]))
        adj[e["b"]].append((e["a"], e["length"]))
    label = [-1] * n_nodes
    dist = [1e18] * n_nodes
    heap = []
    for s_idx, node in sources:
        if dist[node] > 0:
            dist[node] = 0.0
            label[node] = s_idx
            heap.append((0.0, node, s_idx))
    heapq.heapify(heap)
    while heap:
        d, u, s = heapq.heappop(heap)
        if d > dist[u]:
            continue
        for v, w in adj[u]:
            nd = d + w
            if nd < dist[v]:
                dist[v] = nd
                label[v] = s
                heapq.heappush(heap, (nd, v, s))
    return label


def reachable_from(n_nodes, edges, start, blocked):
    adj = [[] for _ in range(n_nodes)]
    for i, e in enumerate(edges):
        if i in blocked:
            continue
        adj[e["a"]].append(e["b"])
        adj[e["b"]].append(e["a"])
    seen = [False] * n_nodes
    seen[start] = True
    stack = [start]
    while stack:
        u = stack.pop()
        for v in adj[u]:
            if not seen[v]:
                seen[v] = True
                stack.append(v)
    return seen


def place_cuts_keeping_reach(rng, n_nodes, edges, n_cuts, start, important, weight, make_cut):
    """Close n_cuts edges, chosen by weighted random order, never changing which of the
    important nodes can be reached from start (closures block roads, they isolate nobody)."""
    def sig(block):
        seen = reachable_from(n_nodes, edges, start, block)
        return tuple(seen[i] for i in important)

    base = sig(set())
    order = sorted(range(len(edges)), key=lambda i: (-(rng.random() ** (1.0 / max(weight(i), 1e-6))), i))
    chosen = set()
    for ei in order:
        if len(chosen) >= n_cuts:
            break
        if sig(chosen | {ei}) == base:
            chosen.add(ei)
    if len(chosen) != n_cuts:
        raise RuntimeError("only %d closures fit without isolating anybody, wanted %d" % (len(chosen), n_cuts))
    for ei in sorted(chosen):
        edges[ei]["cut"] = make_cut(ei)
    return chosen
