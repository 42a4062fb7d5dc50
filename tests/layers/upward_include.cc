// Compiled only by the layering test, as a source of a folder that must not see UPWARD_HEADER:
// the build has to refuse it.
#include UPWARD_HEADER
