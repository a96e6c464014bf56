#pragma once

// The live view lives with the DSP code that reads it (the display curves); the engine and the
// processor keep including it from here.
#include "dsp/DisplaySnapshot.h"
