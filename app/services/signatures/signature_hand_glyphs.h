#pragma once
// The glyph tables of the three signature hands, one text per printable ASCII
// character from "!" (33) to "~" (126): the advance, "|", then the strokes
// separated by ";", each a run of "x,y" points separated by spaces. Generated
// data (tools/signatures/make_hands).
#include <array>

namespace orvel {

extern const std::array<const char*, 94> scriptHandGlyphs;
extern const std::array<const char*, 94> formalHandGlyphs;
extern const std::array<const char*, 94> italicHandGlyphs;

} // namespace orvel
