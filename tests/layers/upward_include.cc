// Compiled only by the layering test, in a folder that must not see UPWARD_HEADER: the build
// has to refuse it.
#include UPWARD_HEADER
