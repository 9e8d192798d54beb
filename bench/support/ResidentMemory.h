#pragma once

// The process's resident memory in bytes, after handing freed heap back to the system, so that
// two readings around a step show what the step keeps.
long ResidentBytes();
