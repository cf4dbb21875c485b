"""What every written picture must be: a whole file of its format, of the
figure's size (in inches; PNG at dpi dots per inch), and not blank."""

import matplotlib.image

def inches_to_points(size):
    return (round(size[0] * 72), round(size[1] * 72))


def check_png(test, path, size, dpi):
    pixels = matplotlib.image.imread(path)
    height, width = pixels.shape[:2]
    test.assertEqual((width, height), (round(size[0] * dpi), round(size[1] * dpi)))
    # Not blank: text and axes in black and grey, and the splits' data in
    # colour.
    rgb = pixels[:, :, :3]
    test.assertGreater((rgb.min(axis=2) < 0.5).mean(), 0.005)
    test.assertGreater((rgb.max(axis=2) - rgb.min(axis=2) > 0.2).mean(), 0.002)


def check_svg(test, data, size):
    text = data.decode("utf-8")
    test.assertTrue(text.startswith("<?xml"))
    w, h = inches_to_points(size)
    test.assertIn('width="%dpt" height="%dpt"' % (w, h), text)
    test.assertIn("<path", text)
    test.assertTrue(text.rstrip().endswith("</svg>"))


def check_pdf(test, data, size):
    test.assertTrue(data.startswith(b"%PDF-"))
    w, h = inches_to_points(size)
    test.assertIn(b"/MediaBox [ 0 0 %d %d ]" % (w, h), data)
    test.assertTrue(data.rstrip().endswith(b"%%EOF"))
    test.assertGreater(len(data), 5000)
