#pragma once
// Where a photo comes from, the answer of the photo source sheet.
namespace orvel {

enum class PhotoSource { photos, files, cloud };

} // namespace orvel
