#pragma once
// Portrait and passport photo tools.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class ImageService;

class PortraitService {
public:
    explicit PortraitService(ImageService* images) : _images(images) {}
    ImageService* images() const { return _images; }

private:
    ImageService* _images;
};

} // namespace orvel
