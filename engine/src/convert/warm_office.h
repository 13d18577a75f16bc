// One LibreOffice kept running between office conversions: starting the
// suite takes most of a small document's conversion, and a second launcher
// with the same profile hands its request to the running suite instead of
// starting another. Conversions reach it one at a time; whenever it cannot
// be used (turned off with ORVEL_OFFICE_WARM=0, busy with another
// conversion, not answering, gone) the caller runs the suite cold as before.
// A sandboxed suite sees only its own folder, into which each conversion's
// files are linked for its run and out of which its outputs are moved back;
// the launcher of each conversion shares the suite's /tmp, where the suite
// takes requests.
#pragma once

#include "convert/external_tool.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel::engine {

// Runs the conversion given by args (the suite's options without its
// profile) through the warm suite, in workDir; seedProfile prepares the
// profile folder of a suite about to start. A sandboxed run goes only to a
// sandboxed suite, and an unsandboxed one only to a suite without one. Returns nothing when it was not
// run there or did not write every file of outputs: the caller then runs it
// cold (any partial outputs are removed). Cancellation (ToolCancelled), the
// time limit and the processor limit (ToolError) end the warm suite with the
// conversion, and the next one starts it afresh.
std::optional<ToolResult> runWarmOffice(const std::string& soffice, const std::vector<std::string>& args,
    const std::string& workDir, const std::vector<std::string>& outputs,
    const std::function<void(const std::string&)>& seedProfile, const volatile int* abortFlag, bool sandboxed);

// Whether conversions may use a warm suite (ORVEL_OFFICE_WARM is not "0").
bool warmOfficeEnabled();

// The warm suite (its process group), 0 when none runs.
pid_t warmOfficeProcess();

// Stops the warm suite and removes its folder (also done at exit).
void stopWarmOffice();

} // namespace orvel::engine
