// The resynchronisation (case 10): where the reads move when no case holds, by the anchor
// selection the merge has always made, then rule d; nothing is written.
#pragma once

#include "analysis/merge_state.h"

// Moves the reads on and hands the decision to the listener; begins a run of
// resynchronisations when none is pending. Every resynchronisation moves a read forward.
void resynchronise(MergeState& m);
