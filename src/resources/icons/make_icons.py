#!/usr/bin/env python3
"""Draws the toolbar pictures and the program icon as 32 x 32, 16-colour XPM
files.  Run it from this folder after changing a picture; the XPM files it
writes are committed beside it.  The top-left pixel of every picture is the
background (the button face colour), which the disabled-button emboss relies
on."""

PALETTE = {
    ".": "#C0C0C0",  # background: the button face
    "k": "#000000", "w": "#FFFFFF", "g": "#808080",
    "r": "#800000", "R": "#FF0000", "n": "#008000", "G": "#00FF00",
    "o": "#808000", "Y": "#FFFF00", "b": "#000080", "B": "#0000FF",
    "p": "#800080", "M": "#FF00FF", "t": "#008080", "C": "#00FFFF",
}
N = 32


class Pic:
    def __init__(self):
        self.px = [["."] * N for _ in range(N)]

    def set(self, x, y, c):
        if 0 <= x < N and 0 <= y < N:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c, fill=None):
        if fill:
            self.fill(x0, y0, x1, y1, fill)
        self.line(x0, y0, x1, y0, c)
        self.line(x0, y1, x1, y1, c)
        self.line(x0, y0, x0, y1, c)
        self.line(x1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for ox in range(width):
                for oy in range(width):
                    self.set(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c, outline=None):
        for y in range(N):
            for x in range(N):
                d = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
                if d <= r * r:
                    self.set(x, y, c)
                    if outline and d > (r - 1.1) ** 2:
                        self.set(x, y, outline)

    def poly(self, pts, c, outline=None):
        def inside(px, py):
            hit = False
            j = len(pts) - 1
            for i in range(len(pts)):
                (xi, yi), (xj, yj) = pts[i], pts[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        for y in range(N):
            for x in range(N):
                if inside(x + 0.5, y + 0.5):
                    self.set(x, y, c)
        if outline:
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i - 1], pts[i]
                self.line(round(x0), round(y0), round(x1), round(y1), outline)

    def xpm(self, name, transparent=False):
        used = sorted({c for row in self.px for c in row}, key=lambda c: (c != ".", c))
        lines = ["/* XPM */", "static const char *%s[] = {" % name,
                 '"%d %d %d 1",' % (N, N, len(used))]
        lines += ['"%s c %s",' % (c, "None" if transparent and c == "." else PALETTE[c])
                  for c in used]
        lines += ['"%s",' % "".join(row) for row in self.px]
        lines[-1] = lines[-1].rstrip(",")
        lines.append("};")
        return "\n".join(lines) + "\n"


# ------------------------------------------------------------ building blocks

def person(p, x, y, body="b", head="Y", scale=1.0):
    """A head and shoulders; (x, y) is the head's centre."""
    r = 4.5 * scale
    w = 8 * scale
    top = y + r + 1
    p.poly([(x - w, top + 10 * scale), (x - w + 2, top), (x + w - 2, top), (x + w, top + 10 * scale)],
           body, "k")
    p.disc(x, y, r, head, "k")


def plus(p, x, y, c="n"):
    """A thick plus sign centred on (x, y)."""
    p.fill(x - 4, y - 1, x + 4, y + 1, c)
    p.fill(x - 1, y - 4, x + 1, y + 4, c)


def cross(p, x0, y0, x1, y1, c="R"):
    p.line(x0, y0, x1, y1, c, 3)
    p.line(x1, y0, x0, y1, c, 3)


def check(p, x, y, c="n"):
    p.line(x, y, x + 3, y + 3, c, 3)
    p.line(x + 3, y + 3, x + 9, y - 4, c, 3)


def cylinder(p, x0, y0, x1, y1, body="t", top="C"):
    p.fill(x0, y0 + 2, x1, y1 - 2, body)
    for x in range(x0, x1 + 1):
        p.set(x, y1 - 1, body)
    p.line(x0, y0 + 2, x0, y1 - 2, "k")
    p.line(x1, y0 + 2, x1, y1 - 2, "k")
    p.line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, "k")
    p.line(x0 + 1, y0, x1 - 1, y0, "k")
    p.fill(x0 + 1, y0 + 1, x1 - 1, y0 + 3, top)
    p.line(x0 + 1, y0 + 4, x1 - 1, y0 + 4, "k")
    # two bands mark the stacked records
    for y in (y0 + 4 + (y1 - y0) // 3, y0 + 4 + 2 * (y1 - y0) // 3 - 2):
        p.line(x0 + 1, y, x1 - 1, y, "k")


def page(p, x0, y0, x1, y1, lines=True):
    p.poly([(x0, y0), (x1 - 4, y0), (x1, y0 + 4), (x1, y1), (x0, y1)], "w", "k")
    p.line(x1 - 4, y0, x1 - 4, y0 + 4, "k")
    p.line(x1 - 4, y0 + 4, x1, y0 + 4, "k")
    if lines:
        for y in range(y0 + 7, y1 - 1, 3):
            p.line(x0 + 2, y, x1 - 3, y, "g")


def arrow_right(p, x0, y, x1, c):
    p.fill(x0, y - 2, x1 - 5, y + 2, c)
    p.poly([(x1 - 6, y - 6), (x1 + 1, y + 0.5), (x1 - 6, y + 7)], c)
    p.line(x0, y - 2, x1 - 6, y - 2, "k")
    p.line(x0, y + 2, x1 - 6, y + 2, "k")


def tree_chart(p, c="B", fill="w"):
    """A small family chart: a box on the left joined to two on the right."""
    p.rect(1, 12, 12, 19, c, fill)
    p.rect(19, 3, 30, 10, c, fill)
    p.rect(19, 21, 30, 28, c, fill)
    p.line(13, 15, 15, 15, "k")
    p.line(15, 6, 15, 24, "k")
    p.line(15, 6, 18, 6, "k")
    p.line(15, 24, 18, 24, "k")


def list_page(p):
    p.rect(4, 2, 24, 29, "k", "w")
    for i, y in enumerate(range(6, 27, 4)):
        p.fill(7, y, 8, y + 1, "B" if i % 2 else "R")
        p.line(10, y, 21, y, "k")


# ------------------------------------------------------------------ pictures

def bmp_new():
    p = Pic()
    person(p, 12, 9)
    plus(p, 25, 7)
    return p


def bmp_open():
    p = Pic()
    person(p, 12, 9)
    # a pencil across the lower right
    p.poly([(17, 29), (19, 24), (29, 14), (31, 16), (21, 26)], "Y", "k")
    p.poly([(17, 29), (19, 24), (21, 26)], "w", "k")
    p.set(17, 29, "k")
    p.set(18, 28, "k")
    return p


def bmp_newdata():
    p = Pic()
    cylinder(p, 3, 6, 20, 29)
    plus(p, 25, 7)
    return p


def bmp_opendata():
    p = Pic()
    cylinder(p, 9, 2, 22, 18)
    # an open folder in front
    p.poly([(1, 12), (9, 12), (11, 14), (25, 14), (25, 29), (1, 29)], "o", "k")
    p.poly([(5, 18), (31, 18), (26, 29), (1, 29)], "Y", "k")
    return p


def bmp_show():
    p = Pic()
    tree_chart(p)
    return p


def bmp_hide():
    p = Pic()
    tree_chart(p, "g", ".")
    cross(p, 6, 6, 25, 25)
    return p


def bmp_showlist():
    p = Pic()
    list_page(p)
    check(p, 20, 24)
    return p


def bmp_hidelist():
    p = Pic()
    list_page(p)
    cross(p, 18, 18, 28, 28)
    return p


def bmp_showrel():
    p = Pic()
    # a common ancestor joined to two people below
    p.rect(11, 1, 20, 7, "k", "Y")
    p.line(15, 8, 15, 11, "k")
    p.line(6, 11, 25, 11, "k")
    p.line(6, 11, 6, 14, "k")
    p.line(25, 11, 25, 14, "k")
    person(p, 6, 18, "B", "Y", 0.7)
    person(p, 25, 18, "R", "Y", 0.7)
    return p


def bmp_import():
    p = Pic()
    page(p, 1, 3, 12, 20)
    cylinder(p, 18, 12, 30, 30)
    arrow_right(p, 6, 24, 17, "n")
    return p


def bmp_export():
    p = Pic()
    cylinder(p, 1, 3, 13, 21)
    page(p, 19, 12, 30, 30)
    arrow_right(p, 6, 25, 19, "B")
    return p


def bmp_exportall():
    p = Pic()
    cylinder(p, 1, 3, 13, 21)
    page(p, 23, 6, 31, 20, False)
    page(p, 21, 9, 29, 23, False)
    page(p, 19, 12, 27, 27)
    arrow_right(p, 6, 26, 18, "B")
    return p


def bmp_print():
    p = Pic()
    page(p, 9, 1, 23, 13, True)
    p.poly([(2, 12), (29, 12), (30, 14), (30, 25), (1, 25), (1, 14)], "g", "k")
    p.fill(2, 13, 29, 14, "w")
    p.rect(6, 21, 25, 29, "k", "w")
    p.line(8, 24, 23, 24, "g")
    p.line(8, 26, 20, 26, "g")
    p.fill(25, 16, 27, 17, "G")
    return p


def bmp_exit():
    p = Pic()
    # a door frame with the door swung open, and a way out
    p.rect(3, 2, 19, 30, "k", "k")
    p.poly([(4, 3), (13, 6), (13, 31), (4, 29)], "o", "k")
    p.set(11, 17, "Y")
    p.set(11, 18, "Y")
    arrow_right(p, 15, 16, 30, "R")
    return p


def app_icon():
    p = Pic()
    # a family tree: a green crown on a trunk
    p.fill(14, 18, 17, 30, "o")
    p.line(13, 30, 18, 30, "o")
    p.line(15, 22, 10, 18, "o", 2)
    p.line(16, 21, 22, 17, "o", 2)
    p.disc(16, 11, 10, "n", "k")
    p.disc(12, 9, 3.5, "G")
    p.disc(20, 13, 3, "G")
    p.disc(15, 16, 2.5, "G")
    return p


PICTURES = {
    "bmp_new": bmp_new, "bmp_open": bmp_open, "bmp_newdata": bmp_newdata,
    "bmp_opendata": bmp_opendata, "bmp_show": bmp_show, "bmp_hide": bmp_hide,
    "bmp_showlist": bmp_showlist, "bmp_hidelist": bmp_hidelist,
    "bmp_showrel": bmp_showrel, "bmp_import": bmp_import, "bmp_export": bmp_export,
    "bmp_exportall": bmp_exportall, "bmp_print": bmp_print, "bmp_exit": bmp_exit,
    "kinfold": app_icon,
}

if __name__ == "__main__":
    for name, draw in PICTURES.items():
        pic = draw()
        assert pic.px[0][0] == ".", name + ": the top-left pixel must be background"
        with open(name + ".xpm", "w") as f:
            # The program icon is shown on any background; the buttons' pictures
            # keep the face colour as theirs.
            f.write(pic.xpm(name, transparent=(name == "kinfold")))
