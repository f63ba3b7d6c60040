/*
 * Holds the storage and starting values of the process-wide launch state.
 */
#include "launch/process_state.h"

namespace launch {

bool isDebugging = false;
std::int32_t launchCount = 0;
std::int32_t progargc = 0;
char** progargv = nullptr;
bool isSubprocess = false;

}  // namespace launch
