// The cache diagnostic verbosity: one level per process, shared by every cache, taken from
// TARVEX_PVCACHE_VERBOSE the first time it is asked for and never read again. Messages about
// traffic received in reset are written at 1 or more, coherency reports at 2 or more; 0 (the
// default) and negative levels write neither.
#pragma once

#include <cstdint>

namespace cache {

constexpr const char* kVerbosityVariable = "TARVEX_PVCACHE_VERBOSE";
constexpr int32_t kResetMessageLevel = 1;
constexpr int32_t kReportLevel = 2;

// Reads the variable now: converted like strtol with base 0 (decimal, 0x hexadecimal, leading-0
// octal, stopping at the first character that does not fit); unset or no leading number is 0.
int32_t read_pv_cache_verbosity();
// The process's level, read once.
int32_t pv_cache_verbosity();

}  // namespace cache
