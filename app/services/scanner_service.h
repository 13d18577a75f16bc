#pragma once
// Document scanning from pictures.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class PdfService;
class PickerService;
class StorageService;

class ScannerService {
public:
    ScannerService(StorageService* storage, PickerService* picker, PdfService* pdf) : _storage(storage), _picker(picker), _pdf(pdf) {}
    StorageService* storage() const { return _storage; }
    PickerService* picker() const { return _picker; }
    PdfService* pdf() const { return _pdf; }

private:
    StorageService* _storage;
    PickerService* _picker;
    PdfService* _pdf;
};

} // namespace orvel
