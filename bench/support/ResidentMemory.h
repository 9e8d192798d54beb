#pragma once

// The process's resident memory in bytes, after handing freed heap back to the system, so that
// two readings around a step show what the step keeps.
long ResidentBytes();

// The process's peak resident memory in bytes since it started or since the last ResetPeakResident.
long PeakResidentBytes();
// Starts the peak over from the present resident memory (Linux 4.0 and later).
void ResetPeakResident();
