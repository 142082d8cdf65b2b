#pragma once
// The synthesis library's flat interface: the records that cross it and the create, destroy,
// query and run functions of every model kind. Plain C layout; no JUCE, no C++ types in records.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records shared by the sequence code, the engine and the models -------------------- */

/* ---- Flat functions -------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif
