// The preview tests convert through the real engine, found as the PDF
// service tests find it.
#include "app/services/pdf/engine_path_fixture.cpp"
