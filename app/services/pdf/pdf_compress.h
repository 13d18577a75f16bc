#pragma once
// The image policies of compression, by quality and the one safe retry.
#include "sheaf/types/pdf_values.h"

namespace orvel {

// The quality is clamped to 30..95 first; the resolution follows its tier.
sheaf::PdfImagePolicy compressionPolicy(int quality);
sheaf::PdfImagePolicy safeCompressionPolicy();

} // namespace orvel
