"""The eased boxes by name: one table that every host with an easing option
is checked against (the MLT transition's `easing`, quorvandine's
`--easing`).

A grow transition of FRAMES frames on a WIDTH x HEIGHT frame: frame i has
progress t = i / (FRAMES - 1), eased by the curve of its name; the box's
sides are the frame's times the eased progress, truncated, and the box is
centred (left = (WIDTH - w) // 2, as wide as what is left between its two
margins). Frame 0 shows the outgoing clip alone, the last frame the
incoming one alone.

BOXES is written out by hand from those curves; the model below (a literal
of the curves, nothing of the renderer) must give the same numbers, so a
slip in either is seen at once."""

WIDTH, HEIGHT, FRAMES = 64, 36, 5

CURVES = {
    "linear": lambda t: t,
    "ease-in": lambda t: t * t,
    "ease-out": lambda t: 1 - (1 - t) * (1 - t),
    "ease-in-out": lambda t: 2 * t * t if t < 0.5 else 1 - 2 * (1 - t) * (1 - t),
}

# name: the incoming clip's box (width, height) at frames 1 to 3 (every
# eased progress here is exact in binary, so float32 changes nothing).
BOXES = {
    "linear": [(16, 10), (32, 18), (48, 28)],       # t = 0.25, 0.5, 0.75
    "ease-in": [(4, 2), (16, 10), (36, 20)],        # 0.0625, 0.25, 0.5625
    "ease-out": [(28, 16), (48, 28), (60, 34)],     # 0.4375, 0.75, 0.9375
    "ease-in-out": [(8, 4), (32, 18), (56, 32)],    # 0.125, 0.5, 0.875
}


def model_box(p, w=WIDTH, h=HEIGHT):
    """(left, top, width, height) of the centred box at eased progress p."""
    tw, th = int(w * p), int(h * p)
    left, top = (w - tw) // 2, (h - th) // 2
    return left, top, w - 2 * left, h - 2 * top


def boxes(name):
    """The table's boxes of `name` as (left, top, width, height), frames 1 to FRAMES - 2."""
    out = []
    for width, height in BOXES[name]:
        out.append(((WIDTH - width) // 2, (HEIGHT - height) // 2, width, height))
    return out


for _name, _curve in CURVES.items():
    _model = [model_box(_curve(i / (FRAMES - 1)))[2:] for i in range(1, FRAMES - 1)]
    assert _model == BOXES[_name], "eased boxes: %s: the curve gives %s, the table %s" % (
        _name, _model, BOXES[_name])


def bounding_box(cells, w, h):
    """(left, top, width, height) of the True cells of a w x h list, None when there are none."""
    xs = [i % w for i, c in enumerate(cells) if c]
    ys = [i // w for i, c in enumerate(cells) if c]
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
