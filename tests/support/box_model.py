"""The transition's box as the plug-in's contract gives it, written here from
that alone (nothing of the renderer), for every test that checks frames
against it: at progress p (a float32), a box centred in a w x h frame whose
sides are the frame's times p, truncated; growing, the incoming clip fills it
and the outgoing one is around it; shrinking, the box is what the margins of
the same size leave, the outgoing clip in it. A clip is scaled into the box by
nearest neighbour, a step of 8 fraction bits."""
import struct


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def box(w, h, p, grow):
    """(left, top, right, bottom) of the box at progress p."""
    tw, th = int(w * p), int(h * p)
    left, top = ((w - tw) // 2, (h - th) // 2) if grow else (tw // 2, th // 2)
    return left, top, w - left, h - top


def steps(src, dst):
    """The source index of each of dst places a picture src wide is scaled into."""
    step = src * 256 // dst
    return [(((i * step) & 0xFFFFFFFF) >> 8) & 0xFFFF for i in range(dst)]
