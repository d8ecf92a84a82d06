.pragma library

// The template icons as glyphs of the interface font.
const glyphs = {
    "Users": "\u263A",
    "Crown": "\u265B",
    "Briefcase": "\u25A3",
    "Key": "\u26B7",
    "HardHat": "\u25D3",
    "FileCheck": "\u2713",
    "ClipboardCheck": "\u2611",
    "Hammer": "\u2692",
    "Pencil": "\u270E",
    "Shield": "\u25C8",
    "Eye": "\u25C9"
};

function glyph(name) {
    return glyphs[name] || glyphs["Users"];
}
