#pragma once
// The bridge's handle types, declared only: the public objects hold them,
// their definitions stay inside sheaf.
namespace sheaf {

class SharedBridge;
class SharedDocHandle;
class SharedEditorHandle;
class SharedBuilderHandle;
class SharedPageBuilderHandle;

} // namespace sheaf
