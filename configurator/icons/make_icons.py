#!/usr/bin/env python3
"""Draws the dialog's icon (a database cylinder with a gear) and writes the two icon files:

  window.ico   four images: 16 x 16 and 32 x 32, each in 16 colours and in 256 colours
  picture.ico  one 32 x 32 image in 256 colours

Each image is an uncompressed bottom-up BMP with its AND mask, so the files have the classic
sizes: 4,710 and 2,238 bytes. Run it from anywhere; it writes beside itself.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per axis, per pixel

# The 16 colours of the classic palette, in their usual order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def lerp(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def cylinder(x, y):
    """The database: a cylinder with two rings, in a 32-unit square; a colour or None."""
    cx, rx, ry, top, bottom = 13.5, 10.0, 3.6, 7.0, 25.0
    outline = (16, 32, 80)
    edge = 0.9
    inside_outline = (abs(x - cx) <= rx + edge and top <= y <= bottom) or \
        in_ellipse(x, y, cx, top, rx + edge, ry + edge) or in_ellipse(x, y, cx, bottom, rx + edge, ry + edge)
    if not inside_outline:
        return None
    shade = lerp((140, 190, 240), (30, 70, 150), (x - (cx - rx)) / (2 * rx))
    if in_ellipse(x, y, cx, top, rx, ry):
        rim = ((x - cx) / rx) ** 2 + ((y - top) / ry) ** 2
        return lerp((200, 228, 255), (110, 160, 220), rim)
    body = (abs(x - cx) <= rx and top <= y <= bottom) or in_ellipse(x, y, cx, bottom, rx, ry)
    if not body or in_ellipse(x, y, cx, top, rx + edge, ry + edge):
        return outline
    for ring in (13.0, 19.0):
        if abs(x - cx) <= rx:
            curve = ring + ry * math.sqrt(max(0.0, 1 - ((x - cx) / rx) ** 2))
            if abs(y - curve) <= 0.6:
                return lerp(shade, outline, 0.55)
    return shade


def gear(x, y):
    """The gear in front of the cylinder's lower right; a colour or None."""
    cx, cy = 23.0, 23.0
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    theta = math.atan2(dy, dx)
    outer = 6.0 + (1.8 if math.cos(8 * theta) > 0.25 else 0.0)
    hole = 2.2
    edge = 0.8
    if r > outer + edge or r < hole - edge:
        return None
    if r > outer or r < hole:
        return (110, 60, 0)
    return lerp((255, 220, 90), (200, 120, 10), (y - (cy - outer)) / (2 * outer))


def sample(x, y):
    for layer in (gear, cylinder):
        colour = layer(x, y)
        if colour is not None:
            return colour
    return None


def render(size):
    """RGBA rows, top first, of the artwork drawn at size x size pixels."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total, hits = [0, 0, 0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = sample((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            total[i] += colour[i]
            if hits * 2 < SAMPLES * SAMPLES:
                row.append(None)  # transparent
            else:
                row.append(tuple(round(c / hits) for c in total))
        rows.append(row)
    return rows


def nearest(colour, palette):
    return min(range(len(palette)), key=lambda i: sum((colour[k] - palette[i][k]) ** 2 for k in range(3)))


def median_cut(colours, count):
    """At most count colours that stand for the given ones."""
    boxes = [list(colours)]
    while len(boxes) < count:
        boxes.sort(key=lambda b: max(max(c[k] for c in b) - min(c[k] for c in b) for k in range(3)) if len(b) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda k: max(c[k] for c in box) - min(c[k] for c in box))
        box.sort(key=lambda c: c[axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[k] for c in b) / len(b)) for k in range(3)) for b in boxes]


def palette256(rows):
    # Entry 0 is black: the colour of transparent pixels, which leaves the screen unchanged.
    colours = sorted({c for row in rows for c in row if c is not None})
    chosen = colours if len(colours) <= 255 else median_cut(colours, 255)
    palette = [(0, 0, 0)] + [c for c in chosen if c != (0, 0, 0)]
    return (palette + [(0, 0, 0)] * 256)[:256]


def bmp(rows, bits):
    size = len(rows)
    palette = VGA16 if bits == 4 else palette256(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    colour_stride = (size * bits + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colour_data, mask_data = b'', b''
    for row in reversed(rows):  # bottom-up
        indices = [0 if c is None else nearest(c, palette) for c in row]
        if bits == 4:
            line = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        else:
            line = bytes(indices)
        colour_data += line.ljust(colour_stride, b'\0')
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is None else 0)
        mask_data += mask.to_bytes((size + 7) // 8, 'big').ljust(mask_stride, b'\0')
    image = header[:20] + struct.pack('<I', len(colour_data) + len(mask_data)) + header[24:]
    image += b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    return image + colour_data + mask_data


def ico(images):
    """images: (size, bits, bmp bytes) in file order."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, data in images)


def main():
    art = {size: render(size) for size in (16, 32)}
    window = ico([(size, bits, bmp(art[size], bits)) for bits in (4, 8) for size in (32, 16)])
    picture = ico([(32, 8, bmp(art[32], 8))])
    assert len(window) == 4710, len(window)
    assert len(picture) == 2238, len(picture)
    for name, data in (('window.ico', window), ('picture.ico', picture)):
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
