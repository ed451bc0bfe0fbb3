#!/bin/sh
# Regenerates the JPEG fixtures that lock the decoder's exact output (cjpeg/jpegtran of libjpeg-turbo,
# ImageMagick for CMYK). The checksums in tests/engine/stream/DCTDecode.cpp belong to these exact files.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
python3 - "$tmp" <<'PY'
import math, random, sys
out = sys.argv[1]
random.seed(14)
def picture(name, w, h, channels, noise):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            r = x * 255 // max(w - 1, 1)
            g = int(128 + 100 * math.sin(x * 0.21 + y * 0.07))
            b = (200 if x > w // 2 else 40) + int(20 * math.sin(x * 0.3) * math.cos(y * 0.2))
            px = [r, g, b]
            px = [min(255, max(0, v + random.randint(-noise, noise))) for v in px]
            if (x // 6 + y // 6) % 5 == 0: px = [255 - v for v in px]  # hard edges
            data += bytes(px) if channels == 3 else bytes([sum(px) // 3])
    head = ("P6" if channels == 3 else "P5") + "\n%d %d\n255\n" % (w, h)
    open(out + "/" + name, "wb").write(head.encode() + data)
picture("smooth.ppm", 75, 50, 3, 4)
picture("noisy.ppm", 40, 40, 3, 120)
picture("gray.pgm", 61, 45, 1, 30)
PY
cat > "$tmp/scans" <<'S'
0;
1;
2;
S
cjpeg -quality 90 -grayscale -outfile gray.jpg "$tmp/gray.pgm"
cjpeg -quality 85 -sample 2x2 -outfile c420.jpg "$tmp/smooth.ppm"
cjpeg -quality 75 -sample 2x1 -outfile c422.jpg "$tmp/smooth.ppm"
cjpeg -quality 80 -sample 1x2 -outfile c440.jpg "$tmp/smooth.ppm"
cjpeg -quality 100 -sample 1x1 -outfile noisy444.jpg "$tmp/noisy.ppm"
cjpeg -quality 98 -sample 2x2 -optimize -restart 2 -outfile noisyopt.jpg "$tmp/noisy.ppm"
cjpeg -quality 85 -sample 2x2 -progressive -restart 1B -outfile prog420.jpg "$tmp/smooth.ppm"
cjpeg -quality 100 -progressive -outfile progNoisy.jpg "$tmp/noisy.ppm"
cjpeg -quality 90 -grayscale -progressive -outfile progGray.jpg "$tmp/gray.pgm"
cjpeg -quality 85 -scans "$tmp/scans" -outfile separate.jpg "$tmp/smooth.ppm"
convert "$tmp/smooth.ppm" -colorspace CMYK -quality 95 ycck.jpg
rm -r "$tmp"
