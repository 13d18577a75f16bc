"""Merges @fontsource subsets into one file per weight and style, renamed to the
family the application registers (see tools/fonts/make_fonts)."""
import pathlib
import shutil
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

# package, registered family, folder under assets/fonts, licence file,
# upright weights, italic weights
FAMILIES = [
    ("bricolage-grotesque", "BricolageGrotesque", "", "OFL-BricolageGrotesque.txt", [400, 500, 600, 700, 800], []),
    ("jetbrains-mono", "JetBrainsMono", "", "OFL-JetBrainsMono.txt", [400, 500, 600, 700], [400, 700]),
    ("inter", "MarkupInter", "markup", "OFL-inter.txt", [400, 500, 600, 700, 800], [400, 700]),
    ("open-sans", "MarkupOpenSans", "markup", "OFL-opensans.txt", [400, 700], [400, 700]),
    ("lora", "MarkupLora", "markup", "OFL-lora.txt", [400, 700], [400, 700]),
    ("merriweather", "MarkupMerriweather", "markup", "OFL-merriweather.txt", [400, 700], [400, 700]),
    ("playfair-display", "MarkupPlayfairDisplay", "markup", "OFL-playfairdisplay.txt", [400, 700], [400, 700]),
    ("roboto-slab", "MarkupRobotoSlab", "markup", "LICENSE-RobotoSlab.txt", [400, 700], []),
    ("caveat", "MarkupCaveat", "markup", "OFL-caveat.txt", [400, 700], []),
]

WEIGHT_NAMES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium",
                600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}
SUBSETS = ["latin", "latin-ext"]


def style_name(weight, italic):
    if not italic:
        return WEIGHT_NAMES[weight]
    return "Italic" if weight == 400 else WEIGHT_NAMES[weight] + " Italic"


def rename(font, family, weight, italic):
    style = style_name(weight, italic)
    ribbi = weight in (400, 700)
    name = font["name"]
    # Drop every family/style record first so no platform keeps the per-weight name.
    name.names = [r for r in name.names if r.nameID not in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25)]
    full = family if style == "Regular" else f"{family} {style}"
    postscript = f"{family}-{style.replace(' ', '')}"
    legacy_family = family if ribbi else f"{family} {WEIGHT_NAMES[weight]}"
    legacy_style = ("Bold " if weight == 700 else "") + ("Italic" if italic else "Regular") if ribbi else (
        "Italic" if italic else "Regular")
    legacy_style = legacy_style.replace("Bold Regular", "Bold")
    for name_id, text in ((1, legacy_family), (2, legacy_style), (3, postscript), (4, full),
                          (6, postscript), (16, family), (17, style)):
        name.setName(text, name_id, 3, 1, 0x409)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    selection = os2.fsSelection & ~0b1100001  # clear italic, bold, regular
    if italic:
        selection |= 1
    if weight == 700:
        selection |= 1 << 5
    if not italic and weight != 700:
        selection |= 1 << 6
    os2.fsSelection = selection
    font["head"].macStyle = (1 if weight == 700 else 0) | (2 if italic else 0)
    if "STAT" in font:
        del font["STAT"]


def build(src_root, out_root, package, family, folder, licence, weights, italics):
    files = src_root / package / "package" / "files"
    out_dir = out_root / folder
    out_dir.mkdir(parents=True, exist_ok=True)
    for italic, weight_list in ((False, weights), (True, italics)):
        for weight in weight_list:
            kind = "italic" if italic else "normal"
            parts = [files / f"{package}-{s}-{weight}-{kind}.woff" for s in SUBSETS]
            parts = [str(p) for p in parts if p.exists()]
            if not parts:
                raise SystemExit(f"{package} {weight} {kind}: no files")
            # The merger reads plain TrueType; convert the WOFF parts first.
            plain = []
            for i, part in enumerate(parts):
                f = TTFont(part)
                f.flavor = None
                path = src_root / f"{package}-{weight}-{kind}-{i}.ttf"
                f.save(str(path))
                plain.append(str(path))
            merged = Merger().merge(plain) if len(plain) > 1 else TTFont(plain[0])
            rename(merged, family, weight, italic)
            # Plain TrueType: a WOFF file is inflated each time it is opened,
            # which made registering the fonts a tenth of the start-up.
            merged.flavor = None
            out = out_dir / f"{family}-{style_name(weight, italic).replace(' ', '')}.ttf"
            merged.save(str(out))
            print(out.relative_to(out_root))
    shutil.copyfile(src_root / package / "package" / "LICENSE", out_dir / licence)


def main():
    src_root = pathlib.Path(sys.argv[1])
    out_root = pathlib.Path(sys.argv[2])
    for row in FAMILIES:
        build(src_root, out_root, *row)


if __name__ == "__main__":
    main()
