#pragma once
// Prints documents; its print step is the system's print dialog.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class OfficePreviewService;
class PdfService;
class StorageService;

class PrintService {
public:
    PrintService(PdfService* pdf, OfficePreviewService* officePreview, StorageService* storage) : _pdf(pdf), _officePreview(officePreview), _storage(storage) {}
    PdfService* pdf() const { return _pdf; }
    OfficePreviewService* officePreview() const { return _officePreview; }
    StorageService* storage() const { return _storage; }

private:
    PdfService* _pdf;
    OfficePreviewService* _officePreview;
    StorageService* _storage;
};

} // namespace orvel
