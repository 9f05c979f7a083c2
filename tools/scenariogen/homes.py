"""Household rows: homes placed on land around a district's real centre(s)."""

import math

from common import offset_m

HEADER = "lat,lon,people,elderly,district,elev_m,coast_m"


def coast_interp(mask, lat, lon):
    """Distance to the coast, bilinear between the four surrounding grid nodes."""
    g = mask.coast_grid()
    fc = (lon - 136.550) / 0.001
    fr = (37.600 - lat) / 0.001
    c0, r0 = int(math.floor(fc)), int(math.floor(fr))
    tc, tr = fc - c0, fr - r0
    vals = []
    for r, c in ((r0, c0), (r0, c0 + 1), (r0 + 1, c0), (r0 + 1, c0 + 1)):
        if 0 <= r < mask.rows and 0 <= c < mask.cols:
            vals.append(g[r * mask.cols + c])
        else:
            vals.append(0.0)
    top = vals[0] * (1 - tc) + vals[1] * tc
    bot = vals[2] * (1 - tc) + vals[3] * tc
    return top * (1 - tr) + bot * tr


def elevation_estimate(coast_m, terrain):
    """Estimated ground height: a low coastal strip, then hills rising more slowly inland."""
    base = 0.8 + 0.011 * min(coast_m, 400.0) + 22.0 * math.log(1.0 + max(0.0, coast_m - 400.0) / 300.0)
    return base * terrain


def sizes_for(rng, people, households):
    """Household sizes summing to people, every household at least one person."""
    sizes = [1] * households
    extra = people - households
    cap = 8
    while extra > 0:
        i = rng.randrange(households)
        if sizes[i] < cap:
            sizes[i] += 1
            extra -= 1
    return sizes


def place_homes(rng, mask, district, taken, terrain):
    """Rows for one district.

    district: dict(id, people, households, elderly, centres=[(lat, lon, weight, sigma_m)]).
    taken: set of rounded points already used (no two homes share a point).
    """
    sizes = sizes_for(rng, district["people"], district["households"])
    centres = district["centres"]
    wsum = sum(c[2] for c in centres)
    rows = []
    for size in sizes:
        x = rng.random() * wsum
        ci = 0
        while ci < len(centres) - 1 and x >= centres[ci][2]:
            x -= centres[ci][2]
            ci += 1
        clat, clon, _, sigma = centres[ci]
        p = None
        for attempt in range(200):
            s = sigma * (1.0 + attempt / 40.0)
            q = offset_m((clat, clon), rng.gauss(0.0, s), rng.gauss(0.0, s))
            q = (round(q[0], 6), round(q[1], 6))
            if q in taken or not mask.is_land(*q):
                continue
            p = q
            break
        if p is None:
            raise RuntimeError("no land for a home of " + district["id"])
        taken.add(p)
        coast = coast_interp(mask, p[0], p[1])
        elev = elevation_estimate(coast, terrain * (0.9 + 0.2 * rng.random()))
        el = min(1.0, max(0.0, district["elderly"] + (rng.random() - 0.5) * 0.5))
        if size == 1 and rng.random() < 0.5:
            el = max(el, 0.9)
        rows.append((p[0], p[1], size, round(el, 2), district["id"], round(elev, 1), round(coast, 0)))
    return rows


def rows_to_fields(rows):
    out = []
    for lat, lon, people, el, did, elev, coast in rows:
        out.append(["%.6f" % lat, "%.6f" % lon, str(people), "%.2f" % el, did, "%.1f" % elev, "%d" % int(coast)])
    return out
