#pragma once

// Python's own reading of a PNG file for the tests' cross-checks: the
// chunks walked, zlib and the row filters undone by hand, an independent
// decoder. A test's script starts with this text and calls
//   png_read(path) -> (width, height, colour type, bytes per pixel,
//                      rows of bytes, "key=value" text chunks)
// for 8-bit RGB or RGBA files.

namespace tervio::test {

inline constexpr const char* kPythonPNGReader = R"PY(
import struct, sys, zlib

def png_read(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, texts = 8, b'', []
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'tEXt':
            texts.append(body.replace(b'\0', b'=').decode())
        pos += 12 + n
    raw = zlib.decompress(idat)
    bpp = {6: 4, 2: 3}[colour]
    stride = w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for y in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, colour, bpp, rows, texts
)PY";

} // namespace tervio::test
