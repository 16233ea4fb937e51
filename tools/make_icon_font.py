#!/usr/bin/python3
"""Draws Tallowfern's 19 icons and writes them as a TrueType font.

Usage: tools/make_icon_font.py [OUTPUT]   (default: assets/icons.ttf)

The font has 1000 units per em, maps exactly U+E000..U+E012 (in the order of the ICON
enumeration) and gives every glyph an advance of 1000. The drawings sit in the square
x 100..900, y 0..800, so with the font's ascent 900 and descent 100 an icon is centred in
its own line box and close to the middle of capital letters next to it.

Every icon is a union of shapes. Each shape is either one filled contour or an outer
contour with holes, and contributes winding +1 inside its ink and 0 elsewhere: filled
contours run clockwise (the TrueType convention, y up) and holes counter-clockwise, so the
non-zero fill rule draws the union correctly even where shapes overlap.

Run it with Debian's /usr/bin/python3, which has fontTools (python3-fonttools).
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPEM = 1000
ADVANCE = 1000
ASCENT = 900
DESCENT = -100
STROKE = 84  # line width of outline-style icons

ICON_NAMES = [
    "settings", "environment", "folder", "check", "chevron", "close", "code", "copy",
    "empty_state", "folder_add", "history", "link_external", "lock", "plus", "search",
    "three_dots", "warning", "cookie", "info",
]

# A contour is a list of segments in order; each segment is ("L", end) or ("Q", ctrl, end).
# The contour starts at the end point of its last segment.


def poly(points):
    return [("L", p) for p in points[1:]] + [("L", points[0])]


def signed_area(contour):
    """Twice the area of the contour's polygon (controls included), > 0 when anticlockwise."""
    pts = []
    for seg in contour:
        pts.extend(seg[1:])
    area = 0.0
    for i, (x0, y0) in enumerate(pts):
        x1, y1 = pts[(i + 1) % len(pts)]
        area += x0 * y1 - x1 * y0
    return area


def reverse(contour):
    """The same contour walked the other way."""
    start = contour[-1][-1]
    ends = [start] + [seg[-1] for seg in contour[:-1]]
    out = []
    for i in range(len(contour) - 1, -1, -1):
        seg = contour[i]
        target = ends[i]
        if seg[0] == "L":
            out.append(("L", target))
        else:
            out.append(("Q", seg[1], target))
    return out


def oriented(contour, clockwise):
    ccw = signed_area(contour) > 0
    return reverse(contour) if ccw == clockwise else contour


def fill(contour):
    return oriented(contour, clockwise=True)


def hole(contour):
    return oriented(contour, clockwise=False)


def arc_segments(cx, cy, rx, ry, a0, a1):
    """Quadratic segments along an ellipse from angle a0 to a1 (radians), at most 45 degrees each."""
    n = max(1, int(math.ceil(abs(a1 - a0) / (math.pi / 4) - 1e-9)))
    step = (a1 - a0) / n
    segs = []
    k = 1.0 / math.cos(step / 2)
    for i in range(n):
        am = a0 + (i + 0.5) * step
        ae = a0 + (i + 1) * step
        ctrl = (cx + rx * k * math.cos(am), cy + ry * k * math.sin(am))
        end = (cx + rx * math.cos(ae), cy + ry * math.sin(ae))
        segs.append(("Q", ctrl, end))
    return segs


def ellipse(cx, cy, rx, ry):
    return arc_segments(cx, cy, rx, ry, 0.0, 2 * math.pi)


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def disc(cx, cy, r):
    return [fill(circle(cx, cy, r))]


def ring(cx, cy, r_out, r_in):
    return [fill(circle(cx, cy, r_out)), hole(circle(cx, cy, r_in))]


def rect(x0, y0, x1, y1):
    return poly([(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def rounded_rect(x0, y0, x1, y1, r):
    if r <= 0:
        return rect(x0, y0, x1, y1)
    segs = [("L", (x1 - r, y0))]
    segs += arc_segments(x1 - r, y0 + r, r, r, -math.pi / 2, 0)
    segs.append(("L", (x1, y1 - r)))
    segs += arc_segments(x1 - r, y1 - r, r, r, 0, math.pi / 2)
    segs.append(("L", (x0 + r, y1)))
    segs += arc_segments(x0 + r, y1 - r, r, r, math.pi / 2, math.pi)
    segs.append(("L", (x0, y0 + r)))
    segs += arc_segments(x0 + r, y0 + r, r, r, math.pi, 1.5 * math.pi)
    return segs


def rect_ring(x0, y0, x1, y1, w, r=0):
    """A rectangular frame of line width w (outer corner radius r)."""
    inner_r = max(r - w, 0)
    return [fill(rounded_rect(x0, y0, x1, y1, r)),
            hole(rounded_rect(x0 + w, y0 + w, x1 - w, y1 - w, inner_r))]


def _line_intersection(p, d, q, e):
    den = d[0] * e[1] - d[1] * e[0]
    if abs(den) < 1e-9:
        return None
    t = ((q[0] - p[0]) * e[1] - (q[1] - p[1]) * e[0]) / den
    return (p[0] + d[0] * t, p[1] + d[1] * t)


def stroke(points, w):
    """A polyline of width w with mitred joins and flat ends, as one filled contour."""
    h = w / 2.0
    segs = []
    for i in range(len(points) - 1):
        a, b = points[i], points[i + 1]
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy)
        segs.append(((dx / ln, dy / ln), a, b))

    def offset_side(sign):
        out = []
        for i, (d, a, b) in enumerate(segs):
            nx, ny = -d[1] * sign * h, d[0] * sign * h
            a_off = (a[0] + nx, a[1] + ny)
            if i == 0:
                out.append(a_off)
            else:
                pd, pa, _pb = segs[i - 1]
                pnx, pny = -pd[1] * sign * h, pd[0] * sign * h
                hit = _line_intersection((pa[0] + pnx, pa[1] + pny), pd, a_off, d)
                out.append(hit if hit else a_off)
            if i == len(segs) - 1:
                out.append((b[0] + nx, b[1] + ny))
        return out

    left = offset_side(1)
    right = offset_side(-1)
    return [fill(poly(left + right[::-1]))]


def bar(a, b, w):
    return stroke([a, b], w)


def thick_arc(cx, cy, r, w, a0, a1):
    """An arc of line width w around (cx, cy), from angle a0 to a1, flat ends."""
    ro, ri = r + w / 2.0, r - w / 2.0
    segs = arc_segments(cx, cy, ro, ro, a0, a1)
    segs.append(("L", (cx + ri * math.cos(a1), cy + ri * math.sin(a1))))
    segs += arc_segments(cx, cy, ri, ri, a1, a0)
    segs.append(("L", (cx + ro * math.cos(a0), cy + ro * math.sin(a0))))
    return [fill(segs)]


def inset_polygon(points, d):
    """The polygon moved inwards by d on every edge (convex polygons)."""
    n = len(points)
    ccw = signed_area(poly(points)) > 0
    lines = []
    for i in range(n):
        a, b = points[i], points[(i + 1) % n]
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy)
        dx, dy = dx / ln, dy / ln
        nx, ny = (-dy, dx) if ccw else (dy, -dx)
        lines.append(((a[0] + nx * d, a[1] + ny * d), (dx, dy)))
    out = []
    for i in range(n):
        p, dd = lines[i - 1]
        q, e = lines[i]
        out.append(_line_intersection(p, dd, q, e))
    return out


# ---- the icons -------------------------------------------------------------------------

def icon_settings():
    cx, cy = 500, 400
    teeth, r_tip, r_root = 8, 390, 300
    pts = []
    for i in range(teeth):
        base = 2 * math.pi * i / teeth
        half_tip, half_root = math.radians(10), math.radians(15)
        pts.append((cx + r_root * math.cos(base - half_root - math.radians(7)),
                    cy + r_root * math.sin(base - half_root - math.radians(7))))
        pts.append((cx + r_tip * math.cos(base - half_tip), cy + r_tip * math.sin(base - half_tip)))
        pts.append((cx + r_tip * math.cos(base + half_tip), cy + r_tip * math.sin(base + half_tip)))
        pts.append((cx + r_root * math.cos(base + half_root + math.radians(7)),
                    cy + r_root * math.sin(base + half_root + math.radians(7))))
    return [fill(poly(pts)), hole(circle(cx, cy, 130))]


def icon_environment():
    cx, cy, r = 500, 400, 400
    shapes = ring(cx, cy, r, r - STROKE)
    shapes += [fill(ellipse(cx, cy, 190, r - 10)), hole(ellipse(cx, cy, 190 - STROKE, r - 10 - STROKE))]
    half = STROKE / 2
    chord = math.sqrt(r * r - half * half) - 20
    shapes += [fill(rect(cx - chord, cy - half, cx + chord, cy + half))]
    y = 170
    dx = math.sqrt((r - 20) ** 2 - (cy - y) ** 2)
    shapes += [fill(rect(cx - dx, y - half + 10, cx + dx, y + half - 10))]
    y = 630
    shapes += [fill(rect(cx - dx, y - half + 10, cx + dx, y + half - 10))]
    return shapes


def folder_outline():
    outer = poly([(100, 40), (100, 760), (400, 760), (470, 660), (900, 660), (900, 40)])
    inner = rect(100 + STROKE, 40 + STROKE, 900 - STROKE, 660 - STROKE)
    return [fill(outer), hole(inner)]


def icon_folder():
    return folder_outline()


def icon_check():
    return stroke([(150, 420), (390, 170), (860, 650)], 110)


def icon_chevron():
    return stroke([(200, 560), (500, 260), (800, 560)], 110)


def icon_close():
    return bar((200, 100), (800, 700), 110) + bar((800, 100), (200, 700), 110)


def icon_code():
    w = 100
    return (stroke([(360, 660), (140, 400), (360, 140)], w)
            + stroke([(640, 660), (860, 400), (640, 140)], w)
            + bar((570, 760), (430, 40), 80))


def icon_copy():
    front = rect_ring(340, 0, 900, 560, STROKE, 60)
    back = stroke([(100 + STROKE / 2, 220), (100 + STROKE / 2, 800 - STROKE / 2),
                   (660, 800 - STROKE / 2)], STROKE)
    return front + back


def icon_empty_state():
    w = 70
    tray = rect_ring(100, 0, 900, 330, w, 50)
    lip = stroke([(100 + w, 330 - w / 2), (320, 330 - w / 2), (380, 220), (620, 220),
                  (680, 330 - w / 2), (900 - w, 330 - w / 2)], w)
    walls = stroke([(130, 300), (250, 720), (750, 720), (870, 300)], w)
    return tray + lip + walls


def icon_folder_add():
    cx, cy = 500, 350
    return (folder_outline() + bar((cx - 160, cy), (cx + 160, cy), STROKE)
            + bar((cx, cy - 160), (cx, cy + 160), STROKE))


def icon_history():
    cx, cy, r = 500, 400, 400
    return ring(cx, cy, r, r - STROKE) + stroke([(500, 650), (500, 400), (680, 290)], STROKE)


def icon_link_external():
    frame = stroke([(430, 640), (100 + STROKE / 2, 640), (100 + STROKE / 2, STROKE / 2),
                    (740, STROKE / 2), (740, 330)], STROKE)
    shaft = bar((420, 320), (820, 720), STROKE)
    head = stroke([(560, 760 - STROKE / 2), (860 - STROKE / 2, 760 - STROKE / 2),
                   (860 - STROKE / 2, 460)], STROKE)
    return frame + shaft + head


def icon_lock():
    body = rounded_rect(160, 0, 840, 470, 60)
    keyhole_contour = [("L", (470, 120)), ("L", (530, 120)), ("L", (530, 218))]
    keyhole_contour += arc_segments(500, 270, 60, 60, math.radians(-60), math.radians(240))
    keyhole_contour.append(("L", (470, 120)))
    shapes = [fill(body), hole(keyhole_contour)]
    r = 210
    shapes += thick_arc(500, 520, r, STROKE, 0, math.pi)
    shapes += [fill(rect(500 - r - STROKE / 2, 440, 500 - r + STROKE / 2, 520)),
               fill(rect(500 + r - STROKE / 2, 440, 500 + r + STROKE / 2, 520))]
    return shapes


def icon_plus():
    return bar((500, 60), (500, 740), 110) + bar((160, 400), (840, 400), 110)


def icon_search():
    cx, cy, r = 420, 470, 300
    return ring(cx, cy, r, r - STROKE) + bar((cx + 200, cy - 200), (880, 20), 110)


def icon_three_dots():
    return disc(180, 400, 85) + disc(500, 400, 85) + disc(820, 400, 85)


def icon_warning():
    outer = [(500, 800), (940, 20), (60, 20)]
    inner = inset_polygon(outer, STROKE)
    return ([fill(poly(outer)), hole(poly(inner))]
            + [fill(rounded_rect(458, 270, 542, 560, 30))] + disc(500, 170, 50))


def icon_cookie():
    cx, cy, r = 500, 400, 400
    bite_cx, bite_cy, bite_r = 820, 700, 200
    # Walk the rim anticlockwise starting at the bite, so the skipped part lies at both ends.
    start = math.atan2(bite_cy - cy, bite_cx - cx)
    pts = []
    steps = 96
    for i in range(steps):
        a = start + 2 * math.pi * i / steps
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if math.hypot(x - bite_cx, y - bite_cy) >= bite_r:
            pts.append((x, y))
    # Close the gap along the bite's circle, bending into the cookie: from the last rim
    # point back to the first, clockwise around the bite's centre.
    a_in = math.atan2(pts[-1][1] - bite_cy, pts[-1][0] - bite_cx)
    a_out = math.atan2(pts[0][1] - bite_cy, pts[0][0] - bite_cx)
    while a_out > a_in:
        a_out -= 2 * math.pi
    for k in range(1, 24):
        a = a_in + (a_out - a_in) * k / 24
        pts.append((bite_cx + bite_r * math.cos(a), bite_cy + bite_r * math.sin(a)))
    shapes = [fill(poly(pts))]
    for (x, y, rr) in [(330, 520, 60), (560, 300, 65), (330, 220, 50), (650, 520, 45),
                       (470, 620, 40), (720, 220, 45)]:
        shapes.append(hole(circle(x, y, rr)))
    return shapes


def icon_info():
    cx, cy, r = 500, 400, 400
    return (ring(cx, cy, r, r - STROKE) + disc(500, 600, 55)
            + [fill(rect(500 - STROKE / 2, 150, 500 + STROKE / 2, 480))])


ICONS = [
    icon_settings, icon_environment, icon_folder, icon_check, icon_chevron, icon_close,
    icon_code, icon_copy, icon_empty_state, icon_folder_add, icon_history, icon_link_external,
    icon_lock, icon_plus, icon_search, icon_three_dots, icon_warning, icon_cookie, icon_info,
]


def rounded(p):
    return (int(round(p[0])), int(round(p[1])))


def draw_glyph(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        start = rounded(contour[-1][-1])
        pen.moveTo(start)
        last = start
        for i, seg in enumerate(contour):
            end = rounded(seg[-1])
            is_last = i == len(contour) - 1
            if seg[0] == "L":
                if end != last and not is_last:
                    pen.lineTo(end)
            else:
                ctrl = rounded(seg[1])
                if is_last:
                    pen.qCurveTo(ctrl, start)
                else:
                    pen.qCurveTo(ctrl, end)
            last = end
        pen.closePath()
    return pen.glyph()


def build(path):
    assert len(ICONS) == len(ICON_NAMES) == 19
    order = [".notdef"] + ICON_NAMES
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0xE000 + i: name for i, name in enumerate(ICON_NAMES)})
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for name, make in zip(ICON_NAMES, ICONS):
        glyphs[name] = draw_glyph(make())
    fb.setupGlyf(glyphs)
    metrics = {}
    glyf = fb.font["glyf"]
    for name in order:
        g = glyf[name]
        g.recalcBounds(glyf)
        metrics[name] = (ADVANCE, getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT, lineGap=0)
    fb.setupNameTable({"familyName": "Tallowfern Icons", "styleName": "Regular",
                       "uniqueFontIdentifier": "Tallowfern Icons Regular 1.0",
                       "fullName": "Tallowfern Icons Regular", "psName": "TallowfernIcons-Regular",
                       "version": "Version 1.000"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=-DESCENT, achVendID="TLFN",
                usWeightClass=400, fsType=0)
    fb.setupPost()
    fixed_time = 3786825600  # 2024-01-01, seconds since 1904: keeps the output reproducible
    fb.font["head"].created = fixed_time
    fb.font["head"].modified = fixed_time
    fb.font.recalcTimestamp = False
    fb.save(path)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else "assets/icons.ttf")
